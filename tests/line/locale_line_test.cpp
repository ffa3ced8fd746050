// A host may set its process locale (many call setlocale(LC_ALL, "") at
// start, and runtimes such as mono and Python take it from the environment).
// The library, and the emulator serving these lines in the same process,
// must then read and write exactly what they do in the "C" locale: the same
// connection texts accepted, the same decimal points in choices, readings,
// coefficient files and the trace.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EmuLine.h"
#include "ZELProbe.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

// Natively the locales come from LOCPATH (CTest builds them with localedef);
// the Windows runtime knows its own names.
#ifdef _WIN32
const char *const HostLocales[] = {"Turkish", "German"};
#else
const char *const HostLocales[] = {"tr_TR.UTF-8", "de_DE.UTF-8"};
#endif

// The process locale for one scope, back to the one before at its end.
class ProcessLocale {
public:
    explicit ProcessLocale(const char *name)
        : Before(std::setlocale(LC_ALL, nullptr)), Set(std::setlocale(LC_ALL, name) != nullptr) {}
    ~ProcessLocale() { std::setlocale(LC_ALL, Before.c_str()); }
    ProcessLocale(const ProcessLocale &) = delete;
    ProcessLocale &operator=(const ProcessLocale &) = delete;
    bool Ok() const { return Set; }

private:
    std::string Before;
    bool Set;
};

// A float by its bits, so that the record itself never depends on a locale.
std::string Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return std::to_string(bits);
}

std::string Upper(std::string text) {
    for (char &c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

std::string Lower(std::string text) {
    for (char &c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string TempPath(const std::string &name) {
#ifdef _WIN32
    const int pid = _getpid();
#else
    const int pid = static_cast<int>(getpid());
#endif
    return (std::filesystem::temp_directory_path() / ("zel-locale-" + std::to_string(pid) + "-" + name)).string();
}

std::string Choices(ProbeHandle h, int setting) {
    char buffer[2048] = {};
    int current = -2;
    const int s = ZELX_GetChoices(h, setting, &current, buffer, sizeof buffer);
    return std::to_string(s) + " current " + std::to_string(current) + "\n" + buffer;
}

// What a host sees of creation by each form of connection text: the status,
// and the model a created probe reports.
std::string Creations() {
    std::string record;
    const struct {
        const char *Label;
        const char *Connection;
    } simulated[] = {{"Virtual", "SIMULATED"},
                     {"Virtual", "simulated"},
                     {"Virtual", "Simulated"},
                     {"Virtual", "gpib0::1::instr"},
                     {"Virtual", "nothing"}};
    for (const auto &c : simulated) {
        ProbeHandle h = nullptr;
        record += std::string(c.Connection) + ": " + std::to_string(ZEL_CreateProbe("form", &h, c.Connection, c.Label));
        record += "\n";
        if (h) ZEL_RemoveProbe(h);
    }
    EmuLine line("7124HSE");
    if (!line.Ok()) return record + "no line: " + line.Problem();
    const std::string com = line.Connection();
    const std::string number = com.substr(3);
    for (const std::string &form : {Upper(com), Lower(com), "ASRL" + number + "::INSTR", "asrl" + number + "::instr"}) {
        ProbeHandle h = nullptr;
        const int s = ZEL_CreateProbe("form", &h, form.c_str(), "QV-71xx");
        char model[64] = {};
        if (h) ZEL_Model(h, model, sizeof model);
        // The number part differs per run; the rest must not.
        record += (form[0] == 'a' || form[0] == 'c' ? "lower " : "upper ") + form.substr(0, 4) + ": " +
                  std::to_string(s) + " " + model + "\n";
        if (h) ZEL_RemoveProbe(h);
    }
    return record;
}

// A reading of each family, with its units, and the range and units choices
// of the families that name their ranges by full scale.
std::string Readings() {
    const struct {
        const char *Label;
        const char *Model;
    } kinds[] = {
        {"QV-71xx", "7124HSE"},         {"QV-1975", "1975"},     {"QV-5800 ZEL-CAL", "5800CAL"},
        {"QV-5800D", "5800D"},          {"QV-5800C", "5800C"},   {"QV-8310", "8310"},
        {"QV-8310 ZEL-CAL", "8310CAL"}, {"Laser HS", "laserHS"}, {"QL2400", "QL2400"},
    };
    std::string record;
    for (const auto &k : kinds) {
        EmuLine line(k.Model);
        if (!line.Ok()) {
            record += std::string(k.Model) + ": no line: " + line.Problem() + "\n";
            continue;
        }
        line.Command("set field 12.375 0.5 7.25");
        ProbeHandle h = nullptr;
        const int created = ZEL_CreateProbe("family", &h, line.Connection().c_str(), k.Label);
        record += std::string(k.Label) + ": created " + std::to_string(created);
        if (h) {
            float x = 0, y = 0, z = 0, combined = 0;
            const int s = ZEL_ReadFieldSynchronous(h, &x, &y, &z, &combined);
            char units[64] = {};
            ZEL_GetUnitsString(h, units, sizeof units);
            record += " read " + std::to_string(s) + " " + Bits(x) + " " + Bits(y) + " " + Bits(z) + " " +
                      Bits(combined) + " " + units + "\n" + Choices(h, ZELX_CHOICES_RANGE) +
                      Choices(h, ZELX_CHOICES_UNITS);
            ZEL_RemoveProbe(h);
        }
        record += "\n";
    }
    return record;
}

// A coefficient file with decimals, loaded and then used for a field.
std::string Coefficients() {
    const std::string path = TempPath("coefficients.txt");
    {
        std::ofstream file(path, std::ios::binary);
        const char *const multipliers[4] = {"0.01234", "0.12340", "1.23400", "12.3400"};
        for (int i = 0; i < 72; ++i)
            file << (i % 3 == 2 ? "0.90000" : i % 3 == 1 ? multipliers[i / 18] : "0.00000") << "\r\n";
    }
    EmuLine line("8310CAL");
    if (!line.Ok()) return "no line: " + line.Problem();
    ProbeHandle h = nullptr;
    std::string record =
        "created " + std::to_string(ZEL_CreateProbe("cal", &h, line.Connection().c_str(), "QV-8310 ZEL-CAL"));
    if (h) {
        record += " loaded " + std::to_string(ZEL_UseFileCoefficients(h, path.c_str()));
        for (int axis = 1; axis <= 3; ++axis) {
            float field = 0;
            record += " " + std::to_string(ZEL_CalculateField(h, 1234, 0, axis, &field)) + ":" + Bits(field);
        }
        ZEL_RemoveProbe(h);
    }
    std::filesystem::remove(path);
    return record;
}

// The trace's lines with their times as a host's tools read them: seconds
// with a decimal point.
std::string TraceTimes() {
    const std::string path = TempPath("trace.txt");
    if (ZELX_SetTrace(path.c_str()) != 0) return "no trace";
    EmuLine line("7124HSE");
    ProbeHandle h = nullptr;
    if (line.Ok() && ZEL_CreateProbe("traced", &h, line.Connection().c_str(), "QV-71xx") == 0) ZEL_RemoveProbe(h);
    ZELX_SetTrace(nullptr);
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    file.close();
    std::filesystem::remove(path);
    std::string record;
    std::size_t start = 0, lines = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        start = end + 1;
        ++lines;
        // "    12.345 PORT ...": blanks, digits, a point, three digits.
        std::size_t i = entry.find_first_not_of(' ');
        const std::size_t digits = entry.find_first_not_of("0123456789", i);
        const bool timed = i != std::string::npos && digits != i && digits != std::string::npos &&
                           entry.compare(digits, 1, ".") == 0 &&
                           entry.find_first_not_of("0123456789", digits + 1) == digits + 4;
        if (!timed) record += "untimed: " + entry + "\n";
    }
    return record + std::to_string(lines > 0) + " lines";
}

struct Observation {
    const char *What;
    std::string (*Run)();
};

const Observation Observations[] = {
    {"creation by every connection form", &Creations},
    {"a reading of each family with its choices", &Readings},
    {"a coefficient file", &Coefficients},
    {"the trace's times", &TraceTimes},
};

}  // namespace

TEST(LocaleLine, TheHostsProcessLocaleChangesNothingTheLibraryReadsOrWrites) {
    for (const Observation &o : Observations) {
        const std::string plain = o.Run();
        for (const char *name : HostLocales) {
            ProcessLocale locale(name);
            ASSERT_TRUE(locale.Ok()) << name << " cannot be set (natively, LOCPATH must hold it: localedef)";
            // The locale must really differ from "C" where it matters, or the
            // comparison proves nothing.
            ASSERT_STREQ(std::localeconv()->decimal_point, ",") << name;
            EXPECT_EQ(o.Run(), plain) << o.What << " under " << name;
        }
        // And the plain record is the real thing, not a run of failures.
        EXPECT_EQ(plain.find("no line"), std::string::npos) << o.What << ":\n" << plain;
    }
}
