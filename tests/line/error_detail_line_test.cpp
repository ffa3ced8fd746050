// ZELX_LastErrorDetail: a failed call tells which port it tried, what that
// stands for here and why the system refused it, per calling thread.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "EmuLine.h"
#include "ZELProbe.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

std::string Detail() {
    char buffer[600] = {};
    if (ZELX_LastErrorDetail(buffer, sizeof buffer) != 0) return "(the call failed)";
    return buffer;
}

int Pid() {
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

void SetVariable(const std::string &name, const std::string &value) {
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    setenv(name.c_str(), value.c_str(), 1);
#endif
}

void ClearVariable(const std::string &name) {
#ifdef _WIN32
    _putenv_s(name.c_str(), "");
#else
    unsetenv(name.c_str());
#endif
}

// A COM number no other test uses, pointed at a target for one case.
class MappedPort {
public:
    MappedPort(int number, const std::string &target) : Name("ZELPROBE_COM" + std::to_string(number)) {
        if (!target.empty()) SetVariable(Name, target);
    }
    ~MappedPort() { ClearVariable(Name); }
    MappedPort(const MappedPort &) = delete;
    MappedPort &operator=(const MappedPort &) = delete;

private:
    std::string Name;
};

bool Has(const std::string &text, const std::string &part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(ErrorDetailLine, AFailedCreationNamesItsPortWhatItMapsToAndTheSystemsReason) {
    const std::string plainFile =
        (std::filesystem::temp_directory_path() / ("zel-detail-" + std::to_string(Pid()) + ".txt")).string();
    std::ofstream(plainFile) << "no terminal\n";
    const struct {
        const char *Rule;
        int Number;
        std::string Target;  // the mapping, "" for none
        const char *Label;
        int Status;
        std::vector<std::string> Parts;  // each must be in the detail
    } cases[] = {
#ifdef _WIN32
        {"a COM port without a device", 249, "", "QV-71xx", 3, {"(QV-71xx on COM249)", "\\\\.\\COM249: CreateFileA: ERROR_FILE_NOT_FOUND"}},
#else
        {"a mapped device that is missing",
         249,
         "/nonexistent/ttyZEL",
         "QV-71xx",
         3,
         {"ZEL_CreateProbe (QV-71xx on COM249)", "\\\\.\\COM249 is /nonexistent/ttyZEL", "No such file or directory"}},
        {"a file that is no terminal", 248, plainFile, "QV-8310", 3, {"COM248 is " + plainFile, "not a serial port"}},
        {"an unmapped port", 247, "", "QV-71xx", 3, {"COM247 is /dev/ttyS246"}},
#endif
        {"a network line nobody serves",
         246,
         "socket://127.0.0.1:1",
         "QV-71xx",
         3,
         {"COM246 is socket://127.0.0.1:1", "no connection within"}},
        {"a malformed network target", 245, "socket://127.0.0.1", "QV-71xx", 3, {"a malformed network target"}},
        {"an unknown model label", 244, "", "qv-71xx", 2, {"\"qv-71xx\" is no model label"}},
    };
    for (const auto &c : cases) {
        MappedPort port(c.Number, c.Target);
        const std::string connection = "COM" + std::to_string(c.Number);
        ProbeHandle h = nullptr;
        EXPECT_EQ(ZEL_CreateProbe("detail", &h, connection.c_str(), c.Label), c.Status) << c.Rule;
        const std::string detail = Detail();
        for (const std::string &part : c.Parts) EXPECT_TRUE(Has(detail, part)) << c.Rule << ": " << detail;
        if (h) ZEL_RemoveProbe(h);
    }
    std::filesystem::remove(plainFile);

    ProbeHandle h = nullptr;
    EXPECT_EQ(ZEL_CreateProbe("detail", &h, "nowhere", "Virtual"), 20);
    EXPECT_TRUE(Has(Detail(), "\"nowhere\" is no connection text")) << Detail();
}

// Wine opens a COM port that a handle holds already (the device is a
// pseudo-terminal of the host), so a held port is only refused natively.
#ifndef _WIN32
TEST(ErrorDetailLine, APortHeldByAnotherProbeIsNamedAsInUse) {
    EmuLine line("7124HSE");
    ASSERT_TRUE(line.Ok()) << line.Problem();
    ProbeHandle first = nullptr, second = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("first", &first, line.Connection().c_str(), "QV-71xx"), 0);
    EXPECT_EQ(ZEL_CreateProbe("second", &second, line.Connection().c_str(), "QV-71xx"), 3);
    const std::string detail = Detail();
    EXPECT_TRUE(Has(detail, line.Connection())) << detail;
    EXPECT_TRUE(Has(detail, "in use by another program or probe")) << detail;
    if (second) ZEL_RemoveProbe(second);
    EXPECT_EQ(ZEL_RemoveProbe(first), 0);
}
#endif

TEST(ErrorDetailLine, EachThreadReadsItsOwnLastFailureAndASuccessKeepsIt) {
    ProbeHandle h = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("sim", &h, "SIMULATED", "Virtual"), 0);
    EXPECT_EQ(ZEL_SetRange(nullptr, 1), 1);
    const std::string mine = Detail();
    EXPECT_TRUE(Has(mine, "ZEL_SetRange: the handle names no probe")) << mine;

    std::string other, otherBefore;
    std::thread([&] {
        otherBefore = Detail();
        ProbeHandle none = nullptr;
        ZEL_CreateProbe("other", &none, "nothing here", "Virtual");
        other = Detail();
    }).join();
    EXPECT_EQ(otherBefore, "") << "a new thread starts without a detail";
    EXPECT_TRUE(Has(other, "\"nothing here\" is no connection text")) << other;
    EXPECT_EQ(Detail(), mine) << "another thread's failure changed this thread's detail";

    float x, y, z, c;
    EXPECT_EQ(ZEL_ReadFieldSynchronous(h, &x, &y, &z, &c), 0);
    EXPECT_EQ(Detail(), mine) << "a success cleared the last failure's detail";
    EXPECT_EQ(ZEL_AxisEnable(h, 9), 11);
    EXPECT_TRUE(Has(Detail(), "ZEL_AxisEnable: an argument is null or out of range")) << Detail();
    EXPECT_EQ(ZEL_RemoveProbe(h), 0);

    char small[8];
    EXPECT_EQ(ZELX_LastErrorDetail(small, sizeof small), 0);
    EXPECT_EQ(std::string(small), std::string("ZEL_Axi")) << "cut to length - 1";
    EXPECT_EQ(ZELX_LastErrorDetail(nullptr, 8), 11);
    EXPECT_EQ(ZELX_LastErrorDetail(small, 0), 11);
}

TEST(ErrorDetailLine, TheTraceRecordsEachDetail) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zel-detail-trace-" + std::to_string(Pid()) + ".txt")).string();
    ASSERT_EQ(ZELX_SetTrace(path.c_str()), 0);
    ProbeHandle h = nullptr;
    EXPECT_EQ(ZEL_CreateProbe("traced", &h, "elsewhere", "Virtual"), 20);
    ZELX_SetTrace(nullptr);
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    std::filesystem::remove(path);
    EXPECT_TRUE(Has(text, "library -- ZEL_CreateProbe (Virtual on elsewhere): \"elsewhere\" is no connection text"))
        << text;
}
