#include <cstdio>
#include <string>

#include "Command.h"

namespace {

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

// The library's own table of the line each family opens.
struct LineRow {
    int FamilyCode;
    int Baud, DataBits;
    char Parity;
    int StopBits;
};
const LineRow LineTable[] = {
#define ZEL_LINE_SETTING(family, baud, data, parity, stop) {family, baud, data, parity, stop},
#include "../../../data/line-settings.inc"
#undef ZEL_LINE_SETTING
};

std::string LineSettings(int familyCode) {
    const LineRow *row = &LineTable[0];
    for (const LineRow &r : LineTable)
        if (r.FamilyCode == familyCode) row = &r;
    return std::to_string(row->Baud) + " " + std::to_string(row->DataBits) + row->Parity +
           std::to_string(row->StopBits);
}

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

}  // namespace

Command ModelsCommand() {
    return {"models",
            "",
            "every model label, its kind of probe and its line settings",
            {},
            "Lists the labels --model accepts, exactly as they must be written.",
            RunModels,
            TakesNone};
}
