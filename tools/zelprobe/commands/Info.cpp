#include <cstdio>
#include <string>
#include <vector>

#include "../common/ProbeSession.h"
#include "../common/Text.h"
#include "../host/Host.h"
#include "Command.h"

namespace {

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

}  // namespace

Command InfoCommand() {
    return {"info",
            "",
            "identity texts, units, battery, temperature, ranges",
            {},
            "Creates the probe, reads battery and temperature, and prints what the library\n"
            "knows about it. Functions the probe family does not offer show as such.",
            RunInfo};
}
