// Unloading the library while its probes are alive and reading: a private
// copy of the shipped library is loaded and unloaded inside this process, so
// the copy's own registry, threads and ports are the ones that must go.
#include <gtest/gtest.h>

#if ZEL_EMULATOR_IN_PROCESS && defined(__linux__)

#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EmuLine.h"
#include "ZELProbe.h"

extern char **environ;

namespace {

long Threads() {
    DIR *dir = opendir("/proc/self/task");
    long n = 0;
    while (const dirent *e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

bool Mapped(const std::string &path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

// The shipped library this test runs against, copied under a name of its own.
std::string PrivateCopy() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&ZEL_Version), &info) || !info.dli_fname) return {};
    const auto copy = std::filesystem::temp_directory_path() /
                      ("zelprobe-unload-" + std::to_string(getpid()) + ".so");
    std::error_code error;
    std::filesystem::copy_file(info.dli_fname, copy, std::filesystem::copy_options::overwrite_existing, error);
    return error ? std::string() : copy.string();
}

template <class F>
F Symbol(void *library, const char *name) {
    return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

// The unload itself runs in a process of its own, started from this test
// binary: a fresh process has no other threads, and it leaves by _Exit, since
// the sanitizers' bookkeeping cannot follow code that is no longer mapped.
TEST(FaultsUnload, ChildProcessUnloadsTheLibrary) {
    const char *laserPort = std::getenv("ZEL_UNLOAD_LASER");
    const char *slowPort = std::getenv("ZEL_UNLOAD_SLOW");
    if (!laserPort || !slowPort) GTEST_SKIP() << "runs as the child of the unload test";
    const std::string path = PrivateCopy();
    ASSERT_FALSE(path.empty());
    // A first thread lets a sanitizer runtime start its own helper thread
    // now, so the count below is the library's alone.
    std::thread([] {}).join();
    const long threadsBefore = Threads();

    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto create = Symbol<int(ZEL_CALL *)(const char *, ProbeHandle *, const char *, const char *)>(library,
                                                                                                  "ZEL_CreateProbe");
    auto initiate = Symbol<int(ZEL_CALL *)(ProbeHandle)>(library, "ZEL_InitiateReadField");
    auto complete = Symbol<int(ZEL_CALL *)(ProbeHandle)>(library, "ZEL_IsOperationComplete");
    auto write = Symbol<int(ZEL_CALL *)(ProbeHandle, const char *)>(library, "ZEL_WriteString");
    auto read = Symbol<int(ZEL_CALL *)(ProbeHandle, char *, int)>(library, "ZEL_ReadString");
    ASSERT_TRUE(create && initiate && complete && write && read);
    ProbeHandle simulated = nullptr, hs = nullptr, cal = nullptr;
    ASSERT_EQ(create("sim", &simulated, "SIMULATED", "Virtual"), 0);
    ASSERT_EQ(create("hs", &hs, laserPort, "Laser HS"), 0);
    ASSERT_EQ(create("cal", &cal, slowPort, "QV-8310 ZEL-CAL"), 0);
    // Late replies keep this reading running across the unload; the fault is
    // set in-band, on the emulator's control line.
    ASSERT_EQ(write(cal, "\x01" "fault late always 700\r"), 0);
    char answer[256] = {};
    ASSERT_EQ(read(cal, answer, sizeof answer), 0);
    ASSERT_EQ(std::string(answer).substr(1, 2), "OK") << answer;
    ASSERT_EQ(initiate(simulated), 0);
    ASSERT_EQ(initiate(cal), 0);
    EXPECT_EQ(complete(cal), 0) << "the reading runs while the library goes";

    ASSERT_EQ(dlclose(library), 0) << dlerror();
    EXPECT_FALSE(Mapped(path)) << "the copy stays loaded";
    std::filesystem::remove(path);
    // Every worker thread of the copy has ended.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Threads() > threadsBefore && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Threads(), threadsBefore);
    std::fflush(stdout);
    std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
}

TEST(FaultsUnload, UnloadingTheLibraryRemovesLiveProbesAfterTheirReadings) {
    if (std::getenv("ZEL_UNLOAD_LASER")) GTEST_SKIP() << "the child runs only its own part";
    // A laser-powered probe says goodbye on its line when it is destroyed,
    // which shows that the unload removed it.
    EmuLine laser("laserHS");
    EmuLine slow("8310CAL");
    ASSERT_TRUE(laser.Ok() && slow.Ok());
    setenv("ZEL_UNLOAD_LASER", laser.Connection().c_str(), 1);
    setenv("ZEL_UNLOAD_SLOW", slow.Connection().c_str(), 1);

    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    std::string filter = "--gtest_filter=FaultsUnload.ChildProcessUnloadsTheLibrary";
    char *argv[] = {self, &filter[0], nullptr};
    // The child runs the one test its filter names, whatever shard of the
    // suite this process is.
    std::vector<char *> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0 && std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0)
            env.push_back(*e);
    env.push_back(nullptr);
    pid_t child = -1;
    const int spawned = posix_spawn(&child, self, nullptr, nullptr, argv, env.data());
    unsetenv("ZEL_UNLOAD_LASER");
    unsetenv("ZEL_UNLOAD_SLOW");
    ASSERT_EQ(spawned, 0);
    int status = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    pid_t done = 0;
    while ((done = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the child hung in the unload";
    }
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's checks failed (its output is above)";

    std::size_t goodbyes = 0;
    for (const std::string &c : laser.Commands(1))
        if (c == "o\r") ++goodbyes;
    EXPECT_EQ(goodbyes, 1u) << "the laser probe was not removed by the unload";
    // The lines are free again: the library this test links opens them.
    ASSERT_EQ(slow.Command("fault clear").substr(0, 2), "OK");
    ProbeHandle again = nullptr;
    ASSERT_EQ(ZEL_CreateProbe("again", &again, laser.Connection().c_str(), "Laser HS"), 0);
    EXPECT_EQ(ZEL_RemoveProbe(again), 0);
}

#endif
