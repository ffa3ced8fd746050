#include "TFamily71xx.h"

#include <cstring>

namespace {

// ---- Model constants ------------------------------------------------------

struct FactorEntry {
    int8_t Range;  // 0 ends the list
    int8_t Group;
    float Value;
};

struct ModelRow {
    int8_t Variant;
    const char *Model;
    int32_t MaxRange[3];  // unit groups 1, 2, 3
    int32_t SettleDelay;
    FactorEntry Factors[4];  // entries other than 1.0
};

const ModelRow ModelTable[] = {
    {1, "QV-1960", {5, 4, 4}, 50, {{3, 1, 1000}, {4, 1, 1000}, {5, 1, 1000}}},
    {2, "QV-1975", {5, 4, 4}, 50, {{4, 1, 1000}, {5, 1, 1000}}},
    {3, "QV-7112", {4, 4, 4}, 50, {{2, 2, 1000}, {3, 2, 1000}, {4, 2, 1000}}},
    {4, "QV-7124 CH", {4, 4, 4}, 50, {{1, 1, 0.001f}, {1, 2, 0.001f}, {4, 3, 1000}}},
    {5, "QV-7124 GRE", {4, 4, 4}, 50, {{2, 2, 1000}, {3, 2, 1000}, {4, 2, 1000}}},
    {6, "QV-7124 HCH", {4, 4, 4}, 50, {{1, 1, 0.001f}, {2, 1, 0.001f}, {1, 2, 0.001f}, {2, 2, 0.001f}}},
    {7, "QV-7124 HSE", {4, 4, 4}, 50, {}},
    {8, "QV-7124 LFH", {4, 4, 4}, 50, {{3, 3, 1000}, {4, 3, 1000}}},
    {9, "QV-7124 MSE", {4, 4, 4}, 50, {{4, 1, 1000}, {1, 2, 0.001f}}},
    {10, "QV-7124 STE", {4, 3, 4}, 50, {{3, 1, 1000}, {4, 1, 1000}, {4, 3, 1000}}},
    {11, "QV-7143", {4, 4, 4}, 400, {{3, 2, 1000}, {4, 2, 1000}}},
    {12, "QV-7140/7145", {4, 4, 4}, 400, {{2, 2, 1000}, {3, 2, 1000}, {4, 2, 1000}}},
    {13, "QV-7146", {3, 3, 3}, 50, {{3, 1, 1000}}},
    {14, "QV-7147", {4, 4, 4}, 50, {{1, 1, 0.001f}, {2, 1, 0.001f}, {3, 2, 1000}, {4, 2, 1000}}},
    {TFamily71xx::Variant7106, "QV-7106", {4, 4, 4}, 50, {{2, 2, 1000}, {3, 2, 1000}, {4, 2, 1000}}},
};

// ---- Range limits ---------------------------------------------------------

struct Span {
    float Lower;
    float Upper;  // 0: the model sets nothing for this range
};

struct LimitRow {
    int8_t Variant;
    Span Ranges[5];  // ranges 1 to 5
};

const LimitRow FieldLimits[] = {
    {1, {{1, 4}, {4, 40}, {40, 400}, {400, 4000}, {4000, 40000}}},
    {2, {{1, 10}, {3.162f, 31.62f}, {10, 100}, {31.62f, 316.2f}, {100, 1000}}},
    {3, {{1, 10}, {10, 31.62f}, {31.62f, 100}, {100, 316.2f}}},
    {4, {{0.1f, 0.3162f}, {0.3162f, 1}, {1, 3.162f}, {3.162f, 10}}},
    {5, {{3.16f, 10}, {10, 31.62f}, {31.62f, 100}, {100, 316.2f}}},
    {6, {{0.0316f, 0.1f}, {0.1f, 0.3162f}, {0.3162f, 1}, {1, 3.162f}}},
    {7, {{0.316f, 1}, {1, 3.162f}, {3.162f, 10}, {10, 31.62f}}},
    {8, {{0.316f, 1}, {1, 3.162f}, {3.162f, 10}, {10, 31.62f}}},
    {9, {{10, 31.62f}, {31.62f, 100}, {100, 316.2f}, {316.2f, 1000}}},
    {10, {{31.6f, 100}, {100, 316.2f}, {316.2f, 1000}, {1000, 3162}}},
    {11, {{2, 10}, {10, 31.62f}, {31.62f, 100}, {100, 316.2f}}},
    {12, {{1, 10}, {10, 31.62f}, {31.62f, 100}, {100, 316.2f}}},
    {13, {{31.6f, 100}, {100, 316.2f}, {316.2f, 1000}}},
    {14, {{0.0265f, 0.08389f}, {0.08389f, 0.2653f}, {0.2653f, 0.8389f}, {0.8389f, 2.653f}}},
    {TFamily71xx::Variant7106, {{1, 10}, {10, 31.62f}, {31.62f, 100}, {100, 316.2f}}},
};

const LimitRow SquaredLimits[] = {
    {3, {{10, 100}, {100, 1000}, {1000, 10000}, {10000, 100000}}},
    {4, {{0.01f, 0.1f}, {0.1f, 1}, {1, 10}, {10, 100}}},
    {5, {{10, 100}, {100, 1000}, {1000, 10000}, {10000, 100000}}},
    {6, {{0.001f, 0.01f}, {0.01f, 0.1f}, {0.1f, 1}, {1, 10}}},
    {7, {{0.1f, 1}, {1, 10}, {10, 100}, {100, 1000}}},
    {8, {{0.1f, 1}, {1, 10}, {10, 100}, {100, 1000}}},
    {9, {{0.1f, 1}, {1, 10}, {10, 100}, {100, 1000}}},
    {10, {{1, 10}, {10, 100}, {100, 1000}}},
    {11, {{10, 100}, {100, 1000}, {1000, 10000}, {10000, 100000}}},
    {12, {{10, 100}, {100, 1000}, {1000, 10000}, {10000, 100000}}},
    {13, {{1, 10}, {10, 100}, {100, 1000}}},
    {14, {{0.7036f, 7.036f}, {7.036f, 70.36f}, {70.36f, 703.6f}, {703.6f, 7036}}},
    {TFamily71xx::Variant7106, {{10, 100}, {100, 1000}, {1000, 10000}, {10000, 100000}}},
};

const LimitRow PowerLimits[] = {
    {3, {{0.00265f, 0.0265f}, {0.0265f, 0.265f}, {0.265f, 2.653f}, {2.653f, 26.53f}}},
    {4, {{0.377f, 3.77f}, {3.77f, 37.7f}, {37.7f, 377}, {377, 3770}}},
    {5, {{0.00265f, 0.0265f}, {0.0265f, 0.265f}, {0.265f, 2.653f}, {2.653f, 26.53f}}},
    {6, {{0.0377f, 0.377f}, {0.377f, 3.77f}, {3.77f, 37.7f}, {37.7f, 377}}},
    {8, {{3.77f, 37.7f}, {37.7f, 377}, {377, 3770}, {3770, 37700}}},
    {9, {{0.0265f, 0.265f}, {0.265f, 2.653f}, {2.653f, 26.53f}, {26.53f, 265.3f}}},
    {10, {{0.265f, 2.653f}, {2.653f, 26.53f}, {26.53f, 265.3f}, {265.3f, 2653}}},
    {11, {{0.00265f, 0.0265f}, {0.0265f, 0.265f}, {0.265f, 2.653f}, {2.653f, 26.53f}}},
    {12, {{0.0026f, 0.0265f}, {0.0265f, 0.265f}, {0.265f, 2.653f}, {2.653f, 26.53f}}},
    {13, {{0.265f, 2.653f}, {2.653f, 26.53f}, {26.53f, 265.3f}}},
    {14, {{0.02653f, 0.2653f}, {0.2653f, 2.653f}, {2.653f, 26.53f}, {26.53f, 265.3f}}},
    {TFamily71xx::Variant7106, {{0.00265f, 0.0265f}, {0.0265f, 0.265f}, {0.265f, 2.653f}, {2.653f, 26.53f}}},
};

template <std::size_t N>
const LimitRow *FindLimits(const LimitRow (&table)[N], int8_t variant) {
    for (const LimitRow &row : table)
        if (row.Variant == variant) return &row;
    return nullptr;
}

// ---- Units tags ---------------------------------------------------------

enum class VariantTest { Any, Is1975, InKiloSet, Is7147 };

struct UnitsRow {
    const char *Tags[2];  // either tag matches; none for the 1975 row
    VariantTest When;
    const char *Text;
    uint8_t SumAxes;
    int32_t Group;  // 0: unchanged
    float Ratio;    // 0: unchanged
};

// Checked in order; the first match applies. Texts end in the superscript
// two (0xB2) where a unit is squared.
const UnitsRow UnitsTable[] = {
    {{nullptr, nullptr}, VariantTest::Is1975, "mA", 0, 1, 0.244948f},
    {{" V ", "KV "}, VariantTest::Any, "V/m", 0, 1, 0.244948f},
    {{"MW2", " W2"}, VariantTest::Any, "mW/cm\xB2", 1, 3, 0.06f},
    {{" V2", "KV2"}, VariantTest::InKiloSet, "k(V/m)\xB2", 1, 2, 0.06f},
    {{" V2", "KV2"}, VariantTest::Any, "(V/m)\xB2", 1, 2, 0.06f},
    {{"MA ", " A "}, VariantTest::Any, "A/m", 0, 1, 0.244948f},
    {{"MA2", " A2"}, VariantTest::Is7147, "(mA/m)\xB2", 1, 2, 0.06f},
    {{"MA2", " A2"}, VariantTest::Any, "(A/m)\xB2", 1, 2, 0.06f},
    {{" M ", "   "}, VariantTest::Any, "mA", 0, 2, 0.244948f},
    {{"UW2", nullptr}, VariantTest::Any, "uW/cm\xB2", 1, 0, 0.0f},
};

bool VariantMatches(VariantTest test, uint8_t variant) {
    switch (test) {
        case VariantTest::Any:
            return true;
        case VariantTest::Is1975:
            return variant == 2;
        case VariantTest::InKiloSet:
            return variant == 9 || variant == 10 || variant == 13;
        case VariantTest::Is7147:
            return variant == 14;
    }
    return false;
}

bool TagMatches(const UnitsRow &row, const char *tag) {
    for (const char *candidate : row.Tags)
        if (candidate && std::strcmp(candidate, tag) == 0) return true;
    return !row.Tags[0] && !row.Tags[1];
}

// The character at a position, or a blank past the frame's end.
char At(const std::string &text, std::size_t position) {
    return position < text.size() ? text[position] : ' ';
}

constexpr uint32_t UnitsPauseMs = 100;
constexpr int CommandTimeoutMs = 200;
constexpr int FrameTimeoutMs = 250;
constexpr int FrameLength = 18;

}  // namespace

TFamily71xx::TFamily71xx(int variant) {
    ModelVariant = static_cast<uint8_t>(variant);
    for (auto &row : RangeFactor)
        for (float &factor : row) factor = 1.0f;
    UnitsTag[0] = 0;
}

TFamily71xx::~TFamily71xx() = default;

std::string TFamily71xx::RangeCommand(int range) {
    std::string command = "R";
    command += static_cast<char>('0' + (range >= 0 && range <= 9 ? range : 0));
    command += '\r';
    return command;
}

// ---- Reading --------------------------------------------------------------

StatusCode TFamily71xx::ReadField() {
    Put(OverRange, 0);
    Put(UnderRangeAxes, 0);
    Put(FieldX, 0.0f);
    Put(FieldY, 0.0f);
    Put(FieldZ, 0.0f);
    StatusCode s = Status::Ok;
    // A lost X or Y frame leaves that axis at 0 and the combined field too
    // low: the first such loss outranks Z's own good or battery status.
    StatusCode lost = Status::Ok;
    if (Connected) {
        static const char *const AxisCommands[3] = {"AEDD\r", "ADED\r", "ADDE\r"};
        for (int index = 1; index <= 3; ++index) {
            s = SelectAxis(AxisCommands[index - 1]);
            if (s == Status::NoResponse) return s;
            OverrangeSeen = 0;
            s = ReadAxis(index);
            if (index < 3 && lost == Status::Ok && (s == Status::NoResponse || s == Status::BadResponse)) lost = s;
        }
        UpdateCombinedField();
    }
    if (Get(OverRange) == 1) return Status::OverRange;
    if (Get(UnderRangeAxes) == 7) return Status::UnderRange;
    if (lost != Status::Ok && (s == Status::Ok || s == Status::BatteryFailure || s == Status::BatteryWarning))
        return lost;
    return s;
}

StatusCode TFamily71xx::SelectAxis(const char *axisCommand) {
    int index = 3;
    if (std::strcmp(axisCommand, "AEDD\r") == 0)
        index = 1;
    else if (std::strcmp(axisCommand, "ADED\r") == 0)
        index = 2;
    if (!Connected) return Status::NoResponse;
    std::string reply;
    Channel->Send(axisCommand);
    Channel->Receive(reply, CommandTimeoutMs);
    if (reply.empty()) return Status::NoResponse;
    if (Get(Range) == 0) {
        // Each axis keeps its own range between readings.
        reply.clear();
        Channel->Send(RangeCommand(Get(CurrentRange[index])));
        Pause(static_cast<uint32_t>(SettleDelay));
        Channel->Receive(reply, CommandTimeoutMs);
        ResponseLog += reply;
        if (reply.empty()) return Status::NoResponse;
    }
    return Status::Ok;
}

void TFamily71xx::StepRange(int index, uint32_t pauseBeforeReply) {
    std::string reply;
    Channel->Send(RangeCommand(Get(AutoRangeTarget)));
    if (pauseBeforeReply) Pause(pauseBeforeReply);
    Channel->Receive(reply, CommandTimeoutMs);
    ParseRangeReply(reply, index);
    ResponseLog += reply;
    Pause(static_cast<uint32_t>(SettleDelay));
}

StatusCode TFamily71xx::EndRangeSteps() {
    Put(OverRange, 1);
    return Status::OverRange;
}

StatusCode TFamily71xx::ReadAxis(int index) {
    StatusCode s = ReadFieldFrame(index);
    int steps = 0;
    while (s == Status::OutOfRange) {
        if (++steps > MaxRangeSteps) return EndRangeSteps();
        StepRange(index, 0);
        s = ReadFieldFrame(index);
    }
    return s;
}

StatusCode TFamily71xx::ReadFieldFrame(int index) {
    std::string frame;
    StatusCode s = Transact(DataCommand, FrameTimeoutMs, FrameLength, frame);
    if (s != Status::Ok) return s;
    if (frame[14] == 'F')
        s = Status::BatteryFailure;
    else if (frame[14] == 'W')
        s = Status::BatteryWarning;
    if (ParseFieldReply(frame, index) == 1) return Status::OutOfRange;
    ResponseLog += frame + "\r\n";
    return s;
}

int TFamily71xx::ParseFieldReply(const std::string &frame, int index) {
    if (index < 0 || index > 3) return 0;
    float v = SubstringToFloat(frame, 2, 5);
    const int32_t n = SubstringToInt(frame, 10, 3);
    const char tag[4] = {At(frame, 7), At(frame, 8), At(frame, 9), 0};
    if (std::memcmp(tag, UnitsTag, 4) != 0) {
        std::memcpy(UnitsTag, tag, 4);
        UnitsFromTag(UnitsTag);
    }
    const int r = Get(CurrentRange[index]);
    const int g = UnitGroup;
    v = static_cast<float>(v * RangeFactor[r][g]);

    switch (index) {
        case 1:
            Put(FieldX, v);
            Put(ConverterX, n);
            break;
        case 2:
            Put(FieldY, v);
            Put(ConverterY, n);
            break;
        case 3:
            Put(FieldZ, v);
            Put(ConverterZ, n);
            break;
        default:
            Put(FieldCombined, v);
            switch (Get(AxisMask)) {
                case 4:
                    Put(FieldX, v);
                    Put(ConverterX, n);
                    break;
                case 2:
                    Put(FieldY, v);
                    Put(ConverterY, n);
                    break;
                case 1:
                    Put(FieldZ, v);
                    Put(ConverterZ, n);
                    break;
                default:
                    break;
            }
            break;
    }

    const bool automatic = Get(Range) == 0;
    if (At(frame, 13) == 'O') {
        OverrangeSeen = 1;
        if (r < MaxRange[g] && automatic) {
            Put(AutoRangeTarget, r + 1);
            return 1;
        }
        Put(OverRange, 1);
        return 0;
    }
    if (static_cast<double>(v) < static_cast<double>(UpperLimit[g][r]) * static_cast<double>(DownRangeRatio)) {
        if (r > 1) {
            if (!automatic) {
                MarkUnderRange(index);
                return 0;
            }
            // A step up on this axis already showed the lower range too small.
            if (OverrangeSeen == 1) return 0;
            Put(AutoRangeTarget, r - 1);
            return 1;
        }
        if (v < LowerLimit[g][r]) MarkUnderRange(index);
    }
    return 0;
}

void TFamily71xx::MarkUnderRange(int index) {
    static const int32_t Bits[4] = {7, 4, 2, 1};
    if (index < 0 || index > 3) return;
    UnderRangeAxes.fetch_or(Bits[index], std::memory_order_relaxed);
}

void TFamily71xx::UnitsFromTag(const char *tag) {
    for (const UnitsRow &row : UnitsTable) {
        if (!VariantMatches(row.When, ModelVariant) || !TagMatches(row, tag)) continue;
        UnitsText = row.Text;
        Put(SumAxes, row.SumAxes);
        if (row.Group) UnitGroup = row.Group;
        if (row.Ratio > 0.0f) DownRangeRatio = row.Ratio;
        return;
    }
    UnitsText = "";
}

std::string TFamily71xx::GroupUnitsText(int group) const {
    // A magnetic-field probe reports A/m; before its first tag, field is electric.
    const bool magnetic = UnitsTag[0] != 0 && std::memchr(UnitsTag, 'A', 3) != nullptr;
    for (const UnitsRow &row : UnitsTable) {
        if (row.Group != group || !VariantMatches(row.When, ModelVariant)) continue;
        const char *tag = row.Tags[0];
        if (!tag) return row.Text;  // a row chosen by the model alone
        const bool power = std::strchr(tag, 'W') != nullptr;
        if (power || (std::strchr(tag, 'A') != nullptr) == magnetic) return row.Text;
    }
    return std::string();
}

void TFamily71xx::Choices(int setting, std::vector<Choice> &choices, int &current) {
    choices.clear();
    // The units last set (code n selects group n), else those the probe's tag showed.
    const int code = Get(UnitsCode);
    const int group = code >= 1 && code < GroupSlots ? code : UnitGroup >= 1 && UnitGroup < GroupSlots ? UnitGroup : 1;
    if (setting == ChoiceUnits) {
        for (int g = 1; g < GroupSlots; ++g) {
            const std::string text = GroupUnitsText(g);
            if (!text.empty()) choices.push_back({g, text});
        }
        current = group;
        return;
    }
    // Each fixed range by the top of its span, in the units in force.
    choices.push_back({0, "automatic"});
    const std::string units = GroupUnitsText(group);
    for (int r = 1; r <= MaxRange[group] && r < RangeSlots; ++r)
        choices.push_back({r, RangeName(r, UpperLimit[group][r], units)});
    current = Get(Range);
}

// ---- Ranges and settings --------------------------------------------------

StatusCode TFamily71xx::SetRange(int range) {
    if (range == 0) {
        Put(Range, 0);
        return Status::Ok;
    }
    if (range >= 1 && range <= 4) {
        const StatusCode s = SetFixedRange(range);
        if (s == Status::Ok) Put(Range, range);
        return s;
    }
    return Status::InvalidParameter;
}

StatusCode TFamily71xx::SetFixedRange(int range) {
    if (!Connected) return Status::NoResponse;
    std::string reply;
    Channel->Send(RangeCommand(range));
    Channel->Receive(reply, CommandTimeoutMs);
    ResponseLog += reply;
    if (reply.empty()) return Status::NoResponse;
    // A reply that confirms no range leaves every range as it was: its
    // factor would otherwise scale every later reading.
    if (!ConfirmedRange(reply)) return Status::BadResponse;
    ParseRangeReply(reply, 0);
    const int32_t all = Get(CurrentRange[0]);
    for (int index = 1; index <= 3; ++index) Put(CurrentRange[index], all);
    return Status::Ok;
}

int TFamily71xx::ConfirmedRange(const std::string &reply) {
    if (reply.size() < 3 || reply.compare(0, 2, ":R") != 0) return 0;
    const char digit = reply[2];
    // Range 0 and ranges the tables do not hold are no confirmation.
    if (digit < '1' || digit >= '0' + RangeSlots) return 0;
    return digit - '0';
}

void TFamily71xx::ParseRangeReply(const std::string &reply, int index) {
    if (index < 0 || index > 3) return;
    const int range = ConfirmedRange(reply);
    if (range != 0) Put(CurrentRange[index], range);
}

StatusCode TFamily71xx::SetUnits(int units) {
    if (units < 1 || units > 3) return Status::InvalidParameter;
    if (!Connected) return Status::NoResponse;
    std::string reply;
    Channel->Send(std::string("U") + static_cast<char>('0' + units) + "\r");
    Pause(UnitsPauseMs);
    Channel->Receive(reply, CommandTimeoutMs);
    ResponseLog += reply;
    if (reply.empty()) return Status::NoResponse;
    Put(UnitsCode, units);
    return Status::Ok;
}

StatusCode TFamily71xx::ZeroProbe() {
    if (!Connected) return Status::NoResponse;
    std::string reply;
    Channel->Send("Z\r");
    Pause(UnitsPauseMs);
    Channel->Receive(reply, CommandTimeoutMs);
    ResponseLog += reply;
    return reply.empty() ? Status::NoResponse : Status::Ok;
}

StatusCode TFamily71xx::ReadBattery() {
    return ReadProbeBattery(4.1f, 3.5f);
}

StatusCode TFamily71xx::ReadTemperature() {
    return ReadProbeTemperature(250);
}

void TFamily71xx::Gain(int *x, int *y, int *z) {
    *x = Get(CurrentRange[1]);
    *y = Get(CurrentRange[2]);
    *z = Get(CurrentRange[3]);
}

StatusCode TFamily71xx::QueryRange(int *rangeX, int *rangeY, int *rangeZ, int *autoRange) {
    Gain(rangeX, rangeY, rangeZ);
    *autoRange = Get(Range) == 0 ? 1 : 0;
    return Status::Ok;
}

void TFamily71xx::AnalogConverter(int *x, int *y, int *z) {
    *x = Get(ConverterX);
    *y = Get(ConverterY);
    *z = Get(ConverterZ);
}

// ---- Model ------------------------------------------------------------------

StatusCode TFamily71xx::Initialize() {
    if (ModelVariant != 0) {
        SetupModel();
        return Status::Ok;
    }
    const StatusCode s = SurveyModel();
    if (s == Status::Ok) SetupModel();
    return s;
}

void TFamily71xx::SetupModel() {
    UnitGroup = 1;
    Model = "";
    for (int g = 1; g < GroupSlots; ++g) MaxRange[g] = 4;
    SettleDelay = 50;
    for (auto &row : RangeFactor)
        for (float &factor : row) factor = 1.0f;

    const int8_t variant = static_cast<int8_t>(ModelVariant);
    for (const ModelRow &row : ModelTable) {
        if (row.Variant != variant) continue;
        Model = row.Model;
        for (int g = 1; g < GroupSlots; ++g) MaxRange[g] = row.MaxRange[g - 1];
        SettleDelay = row.SettleDelay;
        for (const FactorEntry &entry : row.Factors)
            if (entry.Range != 0) RangeFactor[entry.Range][entry.Group] = entry.Value;
        break;
    }
    SetRangeLimits();
}

void TFamily71xx::SetRangeLimits() {
    for (int g = 1; g < GroupSlots; ++g)
        for (int r = 4; r <= 5; ++r) UpperLimit[g][r] = LowerLimit[g][r] = 0.0f;

    const int8_t variant = static_cast<int8_t>(ModelVariant);
    const LimitRow *rows[GroupSlots] = {nullptr, FindLimits(FieldLimits, variant), FindLimits(SquaredLimits, variant),
                                        FindLimits(PowerLimits, variant)};
    for (int g = 1; g < GroupSlots; ++g) {
        if (!rows[g]) continue;
        for (int r = 1; r <= 5; ++r) {
            const Span &span = rows[g]->Ranges[r - 1];
            if (span.Upper == 0.0f) continue;
            LowerLimit[g][r] = span.Lower;
            UpperLimit[g][r] = span.Upper;
        }
    }
}
