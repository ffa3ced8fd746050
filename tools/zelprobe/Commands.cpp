#include "Commands.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <thread>

#include "Host.h"
#include "Text.h"
#include "commands/ExposureCommand.h"
#include "serve/ServeCommand.h"

namespace {

// ---- probe session ------------------------------------------------------

// One probe for the life of a command; removing it closes its line.
class ProbeSession {
public:
    ~ProbeSession() { Close(); }

    // Creates the probe named by the common options; reports failures.
    bool Open(const Context &c, int &exitCode) { return Open(c, c.Model, c.Connection, c.Name, true, exitCode); }

    // The same for one of several probes; only one session starts the trace.
    bool Open(const Context &c, const std::string &model, const std::string &connection, const std::string &name,
              bool startTrace, int &exitCode) {
        if (startTrace && c.Args.Has("trace")) {
            int s = ZELX_SetTrace(c.Args.Get("trace", "").c_str());
            if (s != 0) {
                exitCode = ReportStatus("starting the trace", s);
                return false;
            }
            Tracing = true;
        }
        ProbeHandle h = nullptr;
        int s = ZEL_CreateProbe(name.c_str(), &h, connection.c_str(), model.c_str());
        if (s != 0) {
            // A detected probe whose initialisation failed comes back registered.
            if (h) ZEL_RemoveProbe(h);
            std::string what = "creating a \"" + model + "\" probe on " + connection;
            exitCode = ReportStatus(what.c_str(), s);
            return false;
        }
        Handle = h;
        return true;
    }

    void Close() {
        if (Handle) ZEL_RemoveProbe(Handle);
        Handle = nullptr;
        if (Tracing) ZELX_SetTrace(nullptr);
        Tracing = false;
    }

    ProbeHandle Handle = nullptr;

private:
    bool Tracing = false;
};

using TextExport = int(ZEL_CALL *)(ProbeHandle, char *, int);

std::string ProbeText(TextExport get, ProbeHandle h) {
    char buffer[1024];
    if (get(h, buffer, sizeof buffer) != 0) return std::string();
    return buffer;
}

// ---- the model labels ----------------------------------------------------

struct ModelRow {
    int FamilyCode;
    const char *Label;
    const char *Kind;
};

const ModelRow ModelTable[] = {
    {1, "QV-Any", "auto-detection on the main line; drives the probe it finds"},
    {2, "QL-Any", "auto-detection on the second line; drives the probe it finds"},
    {3, "QV-8310", "8310 three-axis probe, field calibrated by the probe (D3), fixed range"},
    {4, "QV-8310 ZEL-CAL", "8310 three-axis probe, converter readings calibrated by a coefficient table"},
    {5, "QV-8310 MS", "8310 three-axis probe at 9600 baud, fixed range"},
    {6, "QV-8310 HS", "8310 three-axis probe that switches its line to 19200 baud, fixed range"},
    {7, "QV-71xx", "71xx three-axis probe, axis by axis, automatic or fixed ranges"},
    {8, "QV-71xx MS", "71xx probe read once per reading with the enabled axes"},
    {9, "Laser", "laser-powered three-axis probe, field calibrated by the probe"},
    {10, "Laser ZEL-CAL", "laser-powered three-axis probe, calibrated by a coefficient table"},
    {11, "Laser HS", "laser-powered three-axis probe, high speed"},
    {12, "QV-5800 ZEL-CAL", "5800 three-axis probe, 16-bit readings calibrated by a coefficient table"},
    {13, "QV-5800D", "5800 probe, one combined value calibrated by the probe, its own units"},
    {14, "QV-5800C", "5800 probe, one combined value in percent"},
    {15, "QV-1960", "single-axis probe with five ranges"},
    {16, "QV-1975", "single-axis probe with five ranges"},
    {17, "QV-7106", "71xx-series three-axis probe with its own data command"},
    {18, "QL2400", "QL2400 probe: the combined field or one chosen axis per reading"},
    {19, "ComPort 9600,o,7,1", "a bare line for raw text (no probe protocol)"},
    {20, "ComPort 115200,n,8,1", "a bare line for raw text (no probe protocol)"},
    {21, "Virtual", "simulated probe, no hardware"},
};

std::string LineSettings(int familyCode) {
    if (familyCode == 21) return "none (serial 9600 7O1 only on a COM connection)";
    switch (familyCode) {
        case 1:
        case 9:
        case 10:
        case 11:
        case 20:
            return "115200 8N1";
        case 18:
            return "2800 7O1";
        default:
            return "9600 7O1";
    }
}

// ---- output helpers -------------------------------------------------------

volatile std::sig_atomic_t Interrupted = 0;
extern "C" void OnInterrupt(int) {
    Interrupted = 1;
}

std::string Number(double v, const char *format) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Three decimals for ordinary fields; significant digits for small ones
// (power densities in mW/cm2 are often far below 1).
std::string Reading(double v) {
    return Number(v, (std::fabs(v) >= 1.0 || v == 0.0) ? "%.3f" : "%.4g");
}

// Reading conditions that still come with a reading worth showing.
bool ReadingUsable(int status) {
    return status == 0 || status == 10 || status == 26 || status == 27 || status == 30;
}

// ---- correction files -----------------------------------------------------

std::string Trim(const std::string &s) {
    const char *blanks = " \t\r\n";
    std::string::size_type a = s.find_first_not_of(blanks);
    if (a == std::string::npos) return std::string();
    return s.substr(a, s.find_last_not_of(blanks) - a + 1);
}

// Rows "freq,fx,fy,fz"; blank lines and # comments are skipped, and a first
// line that does not start with a number is taken as a header.
bool LoadCorrectionFile(const std::string &path, std::vector<ZEL_CorrectionDataStruct> &rows, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot be opened";
        return false;
    }
    std::string line;
    int number = 0;
    bool first = true;
    while (std::getline(in, line)) {
        ++number;
        line = Trim(line);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields;
        std::string::size_type start = 0;
        for (;;) {
            std::string::size_type comma = line.find(',', start);
            fields.push_back(Trim(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        double v[4];
        bool numeric = fields.size() == 4;
        for (std::size_t i = 0; numeric && i < 4; ++i) numeric = ParseDouble(fields[i], v[i]);
        if (!numeric) {
            double ignored;
            if (first && !fields.empty() && !ParseDouble(fields[0], ignored)) {
                first = false;
                continue;
            }
            error = path + ":" + std::to_string(number) + ": expected four numbers freq,fx,fy,fz";
            return false;
        }
        first = false;
        rows.push_back(
            {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]), static_cast<float>(v[3])});
    }
    if (in.bad()) {
        error = path + ": read error";
        return false;
    }
    return true;
}

// ---- the commands ---------------------------------------------------------

int RunModels(Context &) {
    std::printf("%-22s %-6s %-11s %s\n", "LABEL", "FAMILY", "LINE", "PROBE");
    for (const ModelRow &m : ModelTable) {
        std::string line = LineSettings(m.FamilyCode);
        if (m.FamilyCode == 21) line = "none";
        std::printf("%-22s %-6d %-11s %s\n", m.Label, m.FamilyCode, line.c_str(), m.Kind);
    }
    std::printf(
        "\nLines: baud, data bits, parity (N none, O odd), stop bits. \"Virtual\" talks to no line;\n"
        "with a COM connection it opens one at 9600 7O1 and still sends nothing.\n");
    return ExitOk;
}

struct Row {
    const char *Label;
    std::string Value;
};

void PrintRows(const std::vector<Row> &rows) {
    for (const Row &r : rows) std::printf("%-18s %s\n", (std::string(r.Label) + ":").c_str(), r.Value.c_str());
}

int RunInfo(Context &c) {
    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    ProbeHandle h = p.Handle;
    bool failed = false;
    // A function the probe family does not offer is a fact, not a failure.
    auto outcome = [&](int s, const std::string &value) {
        if (s == 0) return value;
        if (s == 21 || s == 28 || s == 33) return std::string("not offered by this probe");
        failed = true;
        return Describe(s);
    };

    std::vector<Row> rows = {
        {"label", c.Model},
        {"connection", c.Connection},
        {"name", ProbeText(ZEL_ProbeName, h)},
        {"model", Host::DisplayText(ProbeText(ZEL_Model, h))},
        {"serial number", Host::DisplayText(ProbeText(ZEL_SerialNumber, h))},
        {"firmware", Host::DisplayText(ProbeText(ZEL_Firmware, h))},
        {"calibration date", Host::DisplayText(ProbeText(ZEL_CalibrationDate, h))},
        {"units", Host::DisplayText(ProbeText(ZEL_GetUnitsString, h))},
    };
    // Some families learn their units from the first data frame.
    if (rows.back().Value.empty()) rows.back().Value = "(known after the first reading)";
    int battery = 0, temperature = 0;
    int s = ZEL_ReadBatterySynchronous(h, &battery);
    rows.push_back({"battery", outcome(s, std::to_string(battery) + " %")});
    s = ZEL_ReadTemperatureSynchronous(h, &temperature);
    rows.push_back({"temperature", outcome(s, std::to_string(temperature) + " degC")});
    float volts = 0;
    s = ZEL_SupplyVoltage(h, &volts);
    rows.push_back({"supply voltage", outcome(s, Number(volts, "%.2f V"))});
    int rx = 0, ry = 0, rz = 0, automatic = 0;
    s = ZEL_QueryRange(h, &rx, &ry, &rz, &automatic);
    rows.push_back({"range", outcome(s, "X " + std::to_string(rx) + ", Y " + std::to_string(ry) + ", Z " +
                                            std::to_string(rz) + (automatic ? ", automatic" : ", fixed"))});
    int axes = 0;
    s = ZEL_AxisEnableStatus(h, &axes);
    std::string axisText;
    for (int bit = 4; bit; bit >>= 1)
        if (axes & bit) axisText += (bit == 4) ? 'X' : (bit == 2) ? 'Y' : 'Z';
    rows.push_back({"enabled axes", outcome(s, axisText.empty() ? "none" : axisText)});
    if (c.Model.compare(0, 5, "Laser") == 0) {
        float current = 0, laserTemperature = 0;
        s = ZEL_LaserCurrent(h, &current);
        rows.push_back({"laser current", outcome(s, Number(current, "%.3f"))});
        s = ZEL_LaserTemperature(h, &laserTemperature);
        rows.push_back({"laser temperature", outcome(s, Number(laserTemperature, "%.2f"))});
    }
    PrintRows(rows);
    return failed ? ExitStatus : ExitOk;
}

enum class Format { Lines, Live, Csv, None };

struct FieldReading {
    int Status = 0;
    float X = 0, Y = 0, Z = 0, Combined = 0;
    std::chrono::system_clock::time_point Wall;
    std::chrono::steady_clock::time_point Done;
};

// One reading of every probe. Several probes read at once, each on its own
// worker thread, and each reading is stamped when its probe has finished.
void ReadAll(const std::vector<ProbeHandle> &probes, std::vector<FieldReading> &out) {
    out.assign(probes.size(), FieldReading());
    if (probes.size() == 1) {
        FieldReading &r = out[0];
        r.Status = ZEL_ReadFieldSynchronous(probes[0], &r.X, &r.Y, &r.Z, &r.Combined);
        r.Wall = std::chrono::system_clock::now();
        r.Done = std::chrono::steady_clock::now();
        return;
    }
    std::vector<bool> pending(probes.size(), true);
    for (std::size_t i = 0; i < probes.size(); ++i) {
        const int s = ZEL_InitiateReadField(probes[i]);
        if (s != 0) {
            out[i].Status = s;
            out[i].Wall = std::chrono::system_clock::now();
            out[i].Done = std::chrono::steady_clock::now();
            pending[i] = false;
        }
    }
    for (std::size_t left = probes.size(); left != 0;) {
        left = 0;
        for (std::size_t i = 0; i < probes.size(); ++i) {
            if (!pending[i]) continue;
            if (ZEL_IsOperationComplete(probes[i]) != 1) {
                ++left;
                continue;
            }
            FieldReading &r = out[i];
            r.Wall = std::chrono::system_clock::now();
            r.Done = std::chrono::steady_clock::now();
            r.Status = ZEL_ProbeStatus(probes[i]);
            ZEL_Field(probes[i], &r.X, &r.Y, &r.Z, &r.Combined);
            pending[i] = false;
        }
        if (left != 0) Host::SleepMilliseconds(1);
    }
}

int RunRead(Context &c) {
    const ParsedArgs &a = c.Args;
    int count = 1, range = 0, units = 0, axes = 0;
    double interval = 0.5, frequency = 0;
    if (a.Has("count") && (!ParseInt(a.Get("count", ""), count) || count < 0))
        return UsageError("--count needs a whole number, 0 for no limit");
    if (a.Has("interval") && (!ParseDouble(a.Get("interval", ""), interval) || interval < 0 || interval > 86400))
        return UsageError("--interval needs seconds between 0 and 86400");
    if (a.Has("range") && (!ParseInt(a.Get("range", ""), range) || range < 0))
        return UsageError("--range needs 0 (automatic) or a range number");
    if (a.Has("units") && !ParseInt(a.Get("units", ""), units))
        return UsageError("--units needs the probe family's units code");
    if (a.Has("axes") && !ParseAxes(a.Get("axes", ""), axes))
        return UsageError("--axes needs letters of xyz or a mask 0..7 (X 4, Y 2, Z 1)");
    if (a.Has("frequency") && !ParseDouble(a.Get("frequency", ""), frequency))
        return UsageError("--frequency needs a number in the unit of the correction file");
    if (a.Has("frequency") && !a.Has("correction"))
        return UsageError("--frequency needs --correction FILE with the factors to interpolate");
    std::vector<ProbeTarget> targets;
    std::string error;
    if (!ProbeTargets(c, targets, error)) return UsageError(error);
    // Several probes name their connection in each row; one keeps the
    // columns it always had.
    const bool many = targets.size() > 1;

    const bool stdoutTerminal = Host::IsTerminal(stdout);
    const bool toFile = a.Has("csv");
    Format format =
        toFile ? (stdoutTerminal ? Format::Live : Format::None) : (stdoutTerminal ? Format::Lines : Format::Csv);
    if (a.Has("format")) {
        const std::string f = a.Get("format", "");
        if (f == "lines")
            format = Format::Lines;
        else if (f == "live")
            format = Format::Live;
        else if (f == "csv")
            format = Format::Csv;
        else if (f == "none")
            format = Format::None;
        else
            return UsageError("--format is one of lines, live, csv, none");
    }

    std::vector<ZEL_CorrectionDataStruct> rows;
    if (a.Has("correction") && !LoadCorrectionFile(a.Get("correction", ""), rows, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    std::FILE *csv = nullptr;
    if (toFile) {
        csv = std::fopen(a.Get("csv", "").c_str(), "w");
        if (!csv) {
            std::fprintf(stderr, "zelprobe: %s: cannot be created\n", a.Get("csv", "").c_str());
            return ExitFile;
        }
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> csvOwner(csv, [](std::FILE *f) { return f ? std::fclose(f) : 0; });

    // Probes on different ports exchange in parallel only with a lock per
    // port; it must be chosen before the first probe exists.
    int s;
    if (many && (s = ZELX_SetPortLockScope(1)) != 0) return ReportStatus("choosing a lock per port", s);
    std::vector<std::unique_ptr<ProbeSession>> sessions;
    std::vector<ProbeHandle> probes;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        sessions.push_back(std::make_unique<ProbeSession>());
        const std::string name = many ? c.Name + " " + targets[i].Connection : c.Name;
        int code = ExitOk;
        if (!sessions.back()->Open(c, targets[i].Model, targets[i].Connection, name, i == 0, code)) return code;
        probes.push_back(sessions.back()->Handle);
    }
    for (std::size_t i = 0; i < probes.size(); ++i) {
        ProbeHandle h = probes[i];
        const std::string on = many ? " on " + targets[i].Connection : std::string();
        if (a.Has("range") && (s = ZEL_SetRange(h, range)) != 0)
            return ReportStatus(("setting the range" + on).c_str(), s);
        if (a.Has("units") && (s = ZEL_SetUnits(h, units)) != 0)
            return ReportStatus(("setting the units" + on).c_str(), s);
        if (a.Has("axes") && (s = ZEL_AxisEnable(h, axes)) != 0) return ReportStatus(("enabling axes" + on).c_str(), s);
        if (a.Has("correction")) {
            s = ZEL_LoadCorrectionFactors(h, rows.empty() ? nullptr : rows.data(), static_cast<int>(rows.size()));
            if (s != 0) return ReportStatus(("loading the correction factors" + on).c_str(), s);
            if (a.Has("frequency") && (s = ZEL_CorrectionFrequency(h, static_cast<float>(frequency))) != 0)
                return ReportStatus(("choosing the correction frequency" + on).c_str(), s);
        }
    }

    const char *header =
        many ? "time,elapsed_s,probe,x,y,z,combined,units,status\n" : "time,elapsed_s,x,y,z,combined,units,status\n";
    if (csv) std::fputs(header, csv);
    if (format == Format::Csv) std::fputs(header, stdout);

    Interrupted = 0;
    std::signal(SIGINT, OnInterrupt);
    const auto start = std::chrono::steady_clock::now();
    std::size_t liveWidth = 0;
    int result = ExitOk;
    std::vector<FieldReading> readings;
    for (int i = 0; (count == 0 || i < count) && !Interrupted && result == ExitOk; ++i) {
        // Readings start on a fixed grid, so a slow reading does not shift the rest.
        const auto due = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                     std::chrono::duration<double>(interval * i));
        while (!Interrupted) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            Host::SleepMilliseconds(static_cast<unsigned>(left.count() < 100 ? left.count() : 100));
        }
        if (Interrupted) break;
        ReadAll(probes, readings);
        // Each probe's row of this interval, in the order the probes were named.
        for (std::size_t k = 0; k < probes.size(); ++k) {
            const FieldReading &r = readings[k];
            const std::string &connection = targets[k].Connection;
            if (!ReadingUsable(r.Status)) {
                if (format == Format::Live && liveWidth) std::fputc('\n', stdout);
                liveWidth = 0;
                const std::string what = "reading the field" + (many ? " on " + connection : std::string());
                result = ReportStatus(what.c_str(), r.Status);
                continue;
            }
            const double elapsed = std::chrono::duration<double>(r.Done - start).count();
            const std::string units = Host::DisplayText(ProbeText(ZEL_GetUnitsString, probes[k]));
            std::string csvRow = UtcTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(r.Wall.time_since_epoch()).count()) + "," + Number(elapsed, "%.3f") + "," +
                                 (many ? CsvField(connection) + "," : std::string()) + Number(r.X, "%.7g") + "," +
                                 Number(r.Y, "%.7g") + "," + Number(r.Z, "%.7g") + "," + Number(r.Combined, "%.7g") +
                                 "," + CsvField(units) + "," + std::to_string(r.Status) + "\n";
            if (csv && std::fputs(csvRow.c_str(), csv) < 0) {
                std::fprintf(stderr, "zelprobe: %s: write error\n", a.Get("csv", "").c_str());
                result = ExitFile;
                break;
            }
            std::string line = (many ? connection + "  " : std::string()) + "X " + Reading(r.X) + "  Y " +
                               Reading(r.Y) + "  Z " + Reading(r.Z) + "  combined " + Reading(r.Combined) + " " + units;
            if (r.Status != 0) line += "  (" + Trim(Describe(r.Status)) + ")";
            switch (format) {
                case Format::Lines:
                    std::printf("%s\n", line.c_str());
                    break;
                case Format::Csv:
                    std::fputs(csvRow.c_str(), stdout);
                    break;
                case Format::Live: {
                    line = "[" + std::to_string(i + 1) + "] " + line;
                    if (many) {
                        // One row per probe: a rewritten line could show only one.
                        std::printf("%s\n", line.c_str());
                        break;
                    }
                    std::size_t width = line.size();
                    if (width < liveWidth) line.append(liveWidth - width, ' ');
                    liveWidth = width;
                    std::printf("\r%s", line.c_str());
                    break;
                }
                case Format::None:
                    break;
            }
        }
        std::fflush(stdout);
    }
    std::signal(SIGINT, SIG_DFL);
    if (format == Format::Live && liveWidth) std::fputc('\n', stdout);
    if (csv && std::fflush(csv) != 0 && result == ExitOk) {
        std::fprintf(stderr, "zelprobe: %s: write error\n", a.Get("csv", "").c_str());
        result = ExitFile;
    }
    return result;
}

int RunZero(Context &c) {
    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    int s = ZEL_ZeroProbe(p.Handle);
    if (s != 0) return ReportStatus("zeroing the probe", s);
    std::printf("zeroed\n");
    return ExitOk;
}

int RunRaw(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() != 2) return UsageError("raw needs one TEXT to send");
    std::string text, error;
    if (!Unescape(a.Words[1], text, error)) return UsageError(error);
    int timeout = 1000, lines = 1;
    if (a.Has("timeout") && (!ParseInt(a.Get("timeout", ""), timeout) || timeout < 0))
        return UsageError("--timeout needs milliseconds");
    if (a.Has("lines") && (!ParseInt(a.Get("lines", ""), lines) || lines < 0))
        return UsageError("--lines needs a whole number");
    if (a.Has("no-reply")) lines = 0;

    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    ZEL_WriteString(p.Handle, text.c_str());
    for (int i = 0; i < lines; ++i) {
        char reply[1024];
        int s = ZEL_ReadStringSynchronous(p.Handle, reply, sizeof reply, timeout);
        if (s != 0) return ReportStatus(i == 0 ? "waiting for the reply" : "waiting for a further reply line", s);
        std::printf("%s\n", Escape(reply).c_str());
    }
    return ExitOk;
}

bool AssumeYes = false;

int ZEL_CALL AskUser(const char *caption, const char *text) {
    std::fprintf(stderr, "%s: %s\n", Host::DisplayText(caption ? caption : "").c_str(),
                 Host::DisplayText(text ? text : "").c_str());
    if (AssumeYes || !Host::IsTerminal(stdin)) return 1;
    std::fprintf(stderr, "Go on comparing? [Y/n] ");
    char answer[16] = "";
    if (!std::fgets(answer, sizeof answer, stdin)) return 1;
    return (answer[0] == 'n' || answer[0] == 'N') ? 0 : 1;
}

int RunCoefficients(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() != 3) return UsageError("coefficients needs use|write|check and a FILE");
    const std::string &action = a.Words[1], &file = a.Words[2];
    int(ZEL_CALL * call)(ProbeHandle, const char *) = nullptr;
    const char *what = nullptr, *done = nullptr;
    if (action == "use") {
        call = ZEL_UseFileCoefficients;
        what = "using the file's coefficients";
        done = "the library now calibrates with the file's coefficients (for this run)";
    } else if (action == "write") {
        call = ZEL_WriteCoefficientsToProbe;
        what = "writing the coefficients to the probe";
        done = "written to the probe";
    } else if (action == "check") {
        call = ZEL_AreCoefficientsLoadedCorrectly;
        what = "comparing the probe's coefficients with the file";
        done = "the probe holds the file's coefficients";
    } else {
        return UsageError("coefficients needs use, write or check, not \"" + action + "\"");
    }
    AssumeYes = a.Has("yes");
    ZELX_SetPromptHandler(AskUser);
    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    int s = call(p.Handle, file.c_str());
    p.Close();
    ZELX_SetPromptHandler(nullptr);
    if (s != 0) return ReportStatus(what, s);
    std::printf("%s\n", done);
    return ExitOk;
}

int RunCorrection(Context &c) {
    const ParsedArgs &a = c.Args;
    if (a.Words.size() != 2) return UsageError("correction needs the FILE of rows freq,fx,fy,fz");
    double frequency = 0;
    if (a.Has("frequency") && !ParseDouble(a.Get("frequency", ""), frequency))
        return UsageError("--frequency needs a number in the unit of the file");
    std::vector<ZEL_CorrectionDataStruct> rows;
    std::string error;
    if (!LoadCorrectionFile(a.Words[1], rows, error)) {
        std::fprintf(stderr, "zelprobe: %s\n", error.c_str());
        return ExitFile;
    }
    ProbeSession p;
    int code = ExitOk;
    if (!p.Open(c, code)) return code;
    int s = ZEL_LoadCorrectionFactors(p.Handle, rows.empty() ? nullptr : rows.data(), static_cast<int>(rows.size()));
    if (s != 0) return ReportStatus("loading the correction factors", s);
    std::printf("loaded %zu rows (the sorted table is in SORTED.txt)\n", rows.size());
    if (a.Has("frequency")) {
        s = ZEL_CorrectionFrequency(p.Handle, static_cast<float>(frequency));
        if (s != 0) return ReportStatus("choosing the correction frequency", s);
        std::printf("frequency %s lies within the table\n", Number(frequency, "%g").c_str());
    }
    return ExitOk;
}

// COM names mapped to serial device servers, after the local devices.
void PrintNetworkPorts() {
    const std::vector<Host::NetworkPort> ports = Host::ListNetworkPorts();
    if (ports.empty()) return;
    std::printf("\n%-7s %-8s %s\n", "COM", "NETWORK", "TARGET");
    for (const Host::NetworkPort &port : ports)
        std::printf("%-7s %-8s %s%s\n", port.ComName.c_str(), port.Kind.c_str(), port.Target.c_str(),
                    port.Known ? "" : "  (not a scheme the library opens: rfc2217:// or socket://)");
}

int RunPorts(Context &c) {
    std::vector<Host::SerialPort> ports = Host::ListSerialPorts(c.Args.Has("all"));
    if (ports.empty()) {
        std::printf("no serial devices found\n");
    } else {
        std::printf("%-7s %-28s %s\n", "COM", "DEVICE", "STABLE NAMES");
        for (const Host::SerialPort &port : ports) {
            std::string names;
            for (const std::string &n : port.StableNames) names += (names.empty() ? "" : " ") + n;
            if (!port.Note.empty()) names += (names.empty() ? "(" : " (") + port.Note + ")";
            std::printf("%-7s %-28s %s\n", port.ComName.empty() ? "-" : port.ComName.c_str(), port.Device.c_str(),
                        names.c_str());
        }
    }
    PrintNetworkPorts();
    std::printf("\n%s\n", Host::ComMappingHelp());
    return ExitOk;
}

// What detection found on one port: the lines to print for it.
struct DetectOutcome {
    std::string Text;
    bool Found = false;
};

DetectOutcome DetectOn(const std::string &connection, const std::vector<std::string> &labels, const std::string &name) {
    DetectOutcome out;
    out.Text = connection + "\n";
    char line[1024];
    for (const std::string &label : labels) {
        ProbeHandle h = nullptr;
        int s = ZEL_CreateProbe(name.c_str(), &h, connection.c_str(), label.c_str());
        if (h) {
            std::snprintf(line, sizeof line,
                          "  %-7s answered: model %s, serial number %s, firmware %s, calibrated %s%s\n",
                          (label + ":").c_str(), Host::DisplayText(ProbeText(ZEL_Model, h)).c_str(),
                          Host::DisplayText(ProbeText(ZEL_SerialNumber, h)).c_str(),
                          Host::DisplayText(ProbeText(ZEL_Firmware, h)).c_str(),
                          Host::DisplayText(ProbeText(ZEL_CalibrationDate, h)).c_str(),
                          s == 0 ? "" : (", but its initialisation failed: " + Describe(s)).c_str());
            out.Text += line;
            ZEL_RemoveProbe(h);
            out.Found = true;
            break;
        }
        std::snprintf(line, sizeof line, "  %-7s %s\n", (label + ":").c_str(), Describe(s).c_str());
        out.Text += line;
    }
    return out;
}

int RunDetect(Context &c) {
    std::vector<std::string> connections;
    if (c.ConnectionGiven) {
        connections = c.Args.GetAll("connection");
    } else {
        for (const Host::SerialPort &port : Host::ListSerialPorts(false))
            if (!port.ComName.empty()) connections.push_back(port.ComName);
        if (connections.empty()) {
            std::fprintf(stderr, "zelprobe: no serial port has a COM name; see `zelprobe ports`\n");
            return ExitStatus;
        }
    }
    std::vector<std::string> labels = {"QV-Any", "QL-Any"};
    if (c.Args.Has("label")) {
        const std::string label = c.Args.Get("label", "");
        if (label != "QV-Any" && label != "QL-Any") return UsageError("--label is QV-Any or QL-Any");
        labels = {label};
    }
    // Every port at once, each on a thread of its own with a lock of its
    // own, so the whole takes about one port's time-outs; the report keeps
    // the port order.
    std::vector<DetectOutcome> outcomes(connections.size());
    if (connections.size() > 1) {
        const int s = ZELX_SetPortLockScope(1);
        if (s != 0) return ReportStatus("choosing a lock per port", s);
    }
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < connections.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = DetectOn(connections[i], labels, c.Name); });
    for (std::thread &t : threads) t.join();
    int found = 0;
    for (const DetectOutcome &o : outcomes) {
        std::fputs(o.Text.c_str(), stdout);
        if (o.Found) ++found;
    }
    if (found == 0) {
        std::fprintf(stderr, "zelprobe: no probe answered\n");
        return ExitStatus;
    }
    return ExitOk;
}

}  // namespace

std::string Describe(int status) {
    char text[128];
    ZEL_GetErrorDescription(status, text, sizeof text);
    return text;
}

int ReportStatus(const char *what, int status) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelprobe: %s: %s\n", what, Describe(status).c_str());
    return ExitStatus;
}

int UsageError(const std::string &message) {
    std::fprintf(stderr, "zelprobe: %s (see zelprobe --help)\n", message.c_str());
    return ExitUsage;
}

const std::vector<OptionInfo> &AllOptions() {
    static const std::vector<OptionInfo> options = {
        {"model", "LABEL", "model label (default \"Virtual\"; see `zelprobe models`)"},
        {"connection", "TEXT", "COMn, ASRLn::INSTR or SIMULATED (default \"SIMULATED\")"},
        {"name", "TEXT", "the probe's name inside the library (default \"zelprobe\")"},
        {"trace", "FILE", "write a timestamped log of every line sent and received"},
        {"help", nullptr, "show help"},
        {"count", "N", "number of readings, 0 until interrupted (default 1)"},
        {"interval", "SECONDS", "time from one reading's start to the next (default 0.5)"},
        {"range", "N", "set the range first: 0 automatic, 1.. fixed (1 most sensitive)"},
        {"units", "CODE", "set the units first, by the probe family's code (71xx: 1..3)"},
        {"axes", "AXES", "enable axes first: letters of xyz, or a mask 0..7 (X 4, Y 2, Z 1)"},
        {"frequency", "F", "the field's frequency: Hz or 900MHz, 2.45GHz for --standard; for --correction alone a number in its file's unit"},
        {"correction", "FILE", "load correction rows freq,fx,fy,fz from a CSV file"},
        {"csv", "FILE", "write the readings as CSV to FILE"},
        {"format", "FORMAT", "stdout as lines, live (one updating line), csv or none (exposure: text, csv, json)"},
        {"timeout", "MS", "how long to wait for each reply line (default 1000)"},
        {"lines", "N", "number of reply lines to wait for (default 1)"},
        {"no-reply", nullptr, "send only, wait for nothing"},
        {"yes", nullptr, "answer every comparison prompt with OK"},
        {"all", nullptr, "also list serial ports without hardware behind them"},
        {"label", "LABEL", "try only QV-Any or only QL-Any"},
        {"probe", "LABEL@CONNECTION", "read also this probe (repeatable; for probes of mixed models)"},
    };
    static const std::vector<OptionInfo> all = WithExposureOptions(WithServeOptions(options));
    return all;
}

const std::vector<Command> &Commands() {
    static const std::vector<Command> commands = {
        {"models",
         "",
         "every model label, its kind of probe and its line settings",
         {},
         "Lists the labels --model accepts, exactly as they must be written.",
         RunModels},
        {"info",
         "",
         "identity texts, units, battery, temperature, ranges",
         {},
         "Creates the probe, reads battery and temperature, and prints what the library\n"
         "knows about it. Functions the probe family does not offer show as such.",
         RunInfo},
        {"read",
         "",
         "read the field",
         {"count", "interval", "range", "units", "axes", "frequency", "correction", "csv", "format", "probe"},
         "One line per reading (X, Y, Z, combined, units) on a terminal; CSV with a header\n"
         "row and UTC timestamps when stdout is not a terminal. With --csv FILE the CSV goes\n"
         "to FILE and a terminal shows one live line. CSV columns:\n"
         "  time,elapsed_s,x,y,z,combined,units,status\n"
         "time is UTC when the reading completed, elapsed_s counts from the start of the\n"
         "first reading.\n"
         "status is 0, or the code of a condition that still gives a reading (10, 26 over\n"
         "range, 27 under range, 30 battery warning); any other status ends the run.\n"
         "Ctrl-C stops a run cleanly. Loading correction rows writes SORTED.txt in the\n"
         "current directory.\n"
         "Several probes: give --connection once per probe (all of --model), or\n"
         "--probe LABEL@CONNECTION per probe for mixed models. They are read in parallel\n"
         "(the library's lock per port) at each interval, one row per probe in the order\n"
         "named; the CSV then has a probe column (its connection) after elapsed_s:\n"
         "  time,elapsed_s,probe,x,y,z,combined,units,status\n"
         "and time and elapsed_s are each probe's own. A live display shows one row per\n"
         "probe per reading.",
         RunRead},
        {"zero", "", "zero the probe", {}, "Runs the probe's zeroing.", RunZero},
        {"raw",
         "TEXT",
         "send TEXT on the probe's line and print the reply",
         {"timeout", "lines", "no-reply"},
         "TEXT goes out unchanged, so add the terminator yourself: \\r, \\n, \\t, \\\\ and \\xHH are\n"
         "understood. The text Null goes out as the two bytes 00 0D. Replies are printed one\n"
         "per line, non-printable bytes as \\xHH. Use a \"ComPort ...\" label for a bare line:\n"
         "  zelprobe raw 'I\\r' --model \"ComPort 9600,o,7,1\" --connection COM1",
         RunRaw},
        {"coefficients",
         "use|write|check FILE",
         "load, write or compare a coefficient file",
         {"yes"},
         "use    calibrate with the file's coefficients in the library (this run only)\n"
         "write  write the file's coefficients into the probe\n"
         "check  compare the probe's coefficients with the file; each mismatch asks\n"
         "       whether to go on (on a terminal; --yes or no terminal answers OK)",
         RunCoefficients},
        {"correction",
         "FILE",
         "load frequency-correction rows from a CSV file",
         {"frequency"},
         "Rows are freq,fx,fy,fz; blank lines, # comments and a header row are skipped.\n"
         "The library sorts them and writes SORTED.txt in the current directory. With\n"
         "--frequency F it also chooses the factors for F. To read corrected fields use\n"
         "`zelprobe read --correction FILE --frequency F`.",
         RunCorrection},
        {"ports",
         "",
         "the serial devices of this machine and their COM names",
         {"all"},
         "Lists serial devices with their stable names (such as /dev/serial/by-id links)\n"
         "and the COM name that reaches each, then the COM names that ZELPROBE_COMn leads\n"
         "to a serial device server (rfc2217://HOST:PORT or socket://HOST:PORT).",
         RunPorts},
        {"detect",
         "",
         "auto-detect the probe on one port, or on every port",
         {"label"},
         "Tries \"QV-Any\" and then \"QL-Any\" on --connection (repeatable), or on every\n"
         "port with a COM name when --connection is not given, and reports what answered,\n"
         "in port order. Several ports are tried in parallel. Exits 0 when at least one\n"
         "probe answered.",
         RunDetect},
        ServeCommand(),
        ExposureCommand(),
    };
    return commands;
}

bool ProbeTargets(const Context &c, std::vector<ProbeTarget> &targets, std::string &error) {
    for (const std::string &connection : c.Args.GetAll("connection")) targets.push_back({c.Model, connection});
    for (const std::string &pair : c.Args.GetAll("probe")) {
        const std::string::size_type at = pair.find('@');
        if (at == std::string::npos || at == 0 || at + 1 == pair.size()) {
            error = "--probe needs LABEL@CONNECTION, not \"" + pair + "\"";
            return false;
        }
        targets.push_back({pair.substr(0, at), pair.substr(at + 1)});
    }
    if (targets.empty()) targets.push_back({c.Model, c.Connection});
    for (std::size_t i = 0; i < targets.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (targets[i].Connection == targets[j].Connection) {
                error = "connection " + targets[i].Connection + " is named twice";
                return false;
            }
    return true;
}
