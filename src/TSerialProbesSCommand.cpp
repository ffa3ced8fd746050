#include "TSerialProbesSCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/Prompt.h"

namespace {
std::atomic<ZELX_PromptHandler> Prompt{nullptr};

constexpr int FieldWidth = 8;
constexpr float SmallTolerance = 1.01e-5f;
constexpr long double PowerDensityFactor = 1.0L / 3770.0L;

const char *const RangeCommands[TSerialProbesSCommand::Ranges + 1] = {
    "Q\r", "G000000\r", "G010101\r", "G101010\r", "GFFFFFF\r",
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

int32_t TSerialProbesSCommand::SubstringToHex(const std::string &text, int position, int length) {
    if (position < 0 || length <= 0) return 0;
    std::size_t p = static_cast<std::size_t>(position);
    const std::size_t end = std::min(text.size(), p + static_cast<std::size_t>(length));
    while (p < end && text[p] == ' ') ++p;
    uint32_t value = 0;  // unsigned: an over-long field wraps instead of overflowing
    for (; p < end; ++p) {
        const int digit = HexDigit(text[p]);
        if (digit < 0) break;
        value = value * 16u + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(value);
}

namespace {
float ParseField(const std::string &field) {
    return static_cast<float>(TProbeBase::ParseDecimal(field.c_str()));
}
}  // namespace

TSerialProbesSCommand::TSerialProbesSCommand() {
    for (auto &term : Coefficients)
        for (auto &segment : term)
            for (auto &range : segment)
                for (auto &value : range) value.store(0.0f, std::memory_order_relaxed);
    Put(UnitsCode, 1);
    UnitsText = "V/m";
}

TSerialProbesSCommand::TSerialProbesSCommand(int) : TSerialProbesSCommand() {}

// ---- Prompt -------------------------------------------------------------

void TSerialProbesSCommand::SetPrompt(ZELX_PromptHandler handler) {
    Prompt.store(handler);
}

bool TSerialProbesSCommand::Confirm(const char *caption, const char *text) {
    const ZELX_PromptHandler handler = Prompt.load();
    if (handler) return handler(caption, text) != 0;
    return Platform::DefaultConfirm(caption, text);
}

// ---- Coefficient table --------------------------------------------------

bool TSerialProbesSCommand::FieldIndex(int i, int termsPerCurve, int &term, int &segment, int &range, int &axis) {
    if (termsPerCurve <= 0 || i < 0) return false;
    const int p = termsPerCurve;
    term = i % p + 1;
    axis = (i / p) % 3 + 1;
    segment = (i / (3 * p)) % 2 + 1;
    range = i / (6 * p) + 1;
    return true;
}

float TSerialProbesSCommand::Coefficient(int term, int segment, int range, int axis) const {
    if (term < 1 || term > MaxTerms || segment < 1 || segment > Segments || range < 1 || range > Ranges || axis < 1 ||
        axis > Axes)
        return 0.0f;
    return Coefficients[term][segment][range][axis].load(std::memory_order_relaxed);
}

std::string TSerialProbesSCommand::LineToField(std::string line) {
    if (!line.empty() && line[0] == '-')
        line[0] = 'B';
    else
        line.insert(line.begin(), 'A');
    const std::size_t point = line.find('.');
    if (point != std::string::npos && point >= 1 && point <= 8) line[point] = 'D';
    return line;
}

bool TSerialProbesSCommand::IsPlainDecimal(const std::string &line) {
    std::size_t p = line.empty() || line[0] != '-' ? 0 : 1;
    bool digits = false, point = false;
    for (; p < line.size(); ++p) {
        const char c = line[p];
        if (c >= '0' && c <= '9')
            digits = true;
        else if (c == '.' && !point)
            point = true;
        else
            return false;
    }
    return digits;
}

std::string TSerialProbesSCommand::DecodeField(std::string field) {
    for (char &c : field) {
        if (c == 'A')
            c = '0';
        else if (c == 'B')
            c = '-';
        else if (c == 'D')
            c = '.';
    }
    return field;
}

StatusCode TSerialProbesSCommand::UseFileCoefficients(char *text, int length) {
    if (!text || length <= 2) return Status::Ok;
    // The caller vouches for the length; a text that ends sooner is only
    // read up to its terminator.
    std::size_t size = 0;
    while (size < static_cast<std::size_t>(length) && text[size] != 0) ++size;
    for (std::size_t p = 2; p < size; ++p) {
        if (text[p] == 'A')
            text[p] = '0';
        else if (text[p] == 'B')
            text[p] = '-';
        else if (text[p] == 'D')
            text[p] = '.';
    }
    const int fields = (length - 2) / FieldWidth;
    const int termsPerCurve = fields / 24;
    for (int i = 0; i < fields; ++i) {
        const std::size_t at = 2 + static_cast<std::size_t>(i) * FieldWidth;
        if (at + FieldWidth > size) break;
        int t = 0, s = 0, r = 0, a = 0;
        if (!FieldIndex(i, termsPerCurve, t, s, r, a)) break;
        if (t > MaxTerms || r > Ranges) continue;
        char buffer[FieldWidth + 1];
        std::memcpy(buffer, text + at, FieldWidth);
        buffer[FieldWidth] = 0;
        Coefficients[t][s][r][a].store(static_cast<float>(ParseDecimal(buffer)), std::memory_order_relaxed);
    }
    return Status::Ok;
}

StatusCode TSerialProbesSCommand::ReadProbeCoefficients(int length, int timeoutMs) {
    std::string reply;
    const StatusCode s = Transact("M\r", timeoutMs, length, reply);
    if (s != Status::Ok) return s;
    std::vector<char> copy(reply.begin(), reply.end());
    copy.push_back(0);
    UseFileCoefficients(copy.data(), length);
    LastReply = reply;
    ResponseLog += reply + "\r\n";
    return s;
}

namespace {

// The whole file as text. False when it cannot be opened, or when reading
// fails before anything was read: a folder opens as a stream on some systems
// and only its first read fails, which must not pass for an empty file.
bool ReadTextFile(const char *fileName, std::string &content) {
    std::FILE *file = std::fopen(fileName, "r");
    if (!file) return false;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) content.append(chunk, n);
    const bool failedAtOnce = std::ferror(file) && content.empty();
    std::fclose(file);
    return !failedAtOnce;
}

}  // namespace

StatusCode TSerialProbesSCommand::ReadCoefficientFile(const char *fileName, std::string &text) {
    std::string content;
    if (!fileName || !ReadTextFile(fileName, content)) return Status::CannotOpenFile;
    std::size_t at = 0;
    // Lines end at LF, a CR before it is dropped; text after the last LF is a
    // line too, an LF at the very end starts none.
    auto nextLine = [&content, &at](std::string &line) {
        if (at >= content.size()) return false;
        std::size_t end = content.find('\n', at);
        if (end == std::string::npos) end = content.size();
        line.assign(content, at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    std::string result = ":L";
    // Every field sits at a fixed place in the text: one line of another
    // width shifts all that follow it, whatever the total length.
    bool wellFormed = true;
    auto append = [&result, &wellFormed](const std::string &line) {
        const std::string field = LineToField(line);
        if (!IsPlainDecimal(line) || field.size() != FieldWidth) wellFormed = false;
        result += field;
    };
    std::string line;
    nextLine(line);
    append(line);
    while (nextLine(line))
        if (!line.empty()) append(line);
    text = result;
    return wellFormed && static_cast<int32_t>(text.size()) == CoefficientLength ? Status::Ok
                                                                                : Status::CoefficientLength;
}

StatusCode TSerialProbesSCommand::WriteCoefficients(std::string text) {
    if (!Connected) return Status::NotConnected;
    // The probe takes the text one character at a time.
    for (const char c : text) {
        Channel->Send(std::string(1, c));
        Pause(30);
    }
    std::string reply;
    Channel->Receive(reply, 200);
    return reply == ":L" ? Status::Ok : Status::BadResponse;
}

StatusCode TSerialProbesSCommand::CheckCoefficients(std::string text) {
    if (!Connected) return Status::NoResponse;
    if (text.size() >= 2) text[1] = 'M';
    // Without a fresh reply there is nothing to compare the file with.
    const StatusCode read = ReadProbeCoefficients(static_cast<int>(text.size()), CoefficientTimeout);
    if (read != Status::Ok) return read;
    const std::string reply = LastReply.Get();
    if (text == reply) return Status::Ok;
    StatusCode result = Status::Ok;
    // A read that answered is as long as the text, so every field has its
    // counterpart in the reply.
    for (std::size_t p = 2; p < text.size(); p += FieldWidth) {
        const std::string fileField = text.substr(p, FieldWidth);
        const std::string probeField = reply.substr(p, fileField.size());
        if (probeField == fileField) continue;
        const std::string probeText = DecodeField(probeField);
        const std::string fileText = DecodeField(fileField);
        const float v = ParseField(probeText);
        const float f = ParseField(fileText);
        const float d = std::fabs(v - f);
        const float tolerance = std::fabs(v) < 1.0f ? SmallTolerance : std::fabs(v) / 65536.0f;
        if (!(d > tolerance)) continue;
        result = Status::CoefficientMismatch;
        const std::string message =
            "Coefficient from probe is:\t " + probeText + "\rCoefficient from file is:\t " + fileText;
        if (!Confirm("Coefficients do not match", message.c_str())) break;
    }
    return result;
}

// ---- Readings -----------------------------------------------------------

StatusCode TSerialProbesSCommand::RangeFromGainCode(int32_t gainCode, int &range) {
    switch (gainCode) {
        case 0x00:
            range = 1;
            return Status::Ok;
        case 0x01:
            range = 2;
            return Status::Ok;
        case 0x10:
            range = 3;
            return Status::Ok;
        case 0xFF:
            range = 4;
            return Status::Ok;
        default:
            return Status::InvalidGain;
    }
}

float TSerialProbesSCommand::ConvertReading(int32_t, int, int) const {
    return 0.0f;
}

StatusCode TSerialProbesSCommand::CalculateByRule(int reading, int gainCode, int axis, float *field) const {
    int range = 0;
    if (RangeFromGainCode(gainCode, range) != Status::Ok) return Status::InvalidGain;
    if (axis < 1 || axis > Axes) return Status::InvalidParameter;
    const float value = ConvertReading(reading, range, axis);
    if (field) *field = value >= 0.0f ? value : 0.0f;
    return Status::Ok;
}

void TSerialProbesSCommand::ClampAxisValues() {
    for (std::atomic<float> *field : {&FieldX, &FieldY, &FieldZ})
        if (!(Get(*field) >= 0.0f)) Put(*field, 0.0f);
}

void TSerialProbesSCommand::ApplyAxisFactors() {
    Put(FieldX, Get(FieldX) * AxisFactorX);
    Put(FieldY, Get(FieldY) * AxisFactorY);
    Put(FieldZ, Get(FieldZ) * AxisFactorZ);
}

void TSerialProbesSCommand::ConvertAxisUnits() {
    const int32_t units = Get(UnitsCode);
    if (units != 2 && units != 3) return;
    for (std::atomic<float> *field : {&FieldX, &FieldY, &FieldZ}) {
        const long double v = Get(*field);
        Put(*field, static_cast<float>(units == 2 ? v * v * PowerDensityFactor : v * v));
    }
}

StatusCode TSerialProbesSCommand::ReadSFrame() {
    ResponseLog.Clear();
    std::string frame;
    const StatusCode s = Transact("S\r", Frame.TimeoutMs, Frame.Length, frame);
    if (s != Status::Ok) return s;
    return DecodeSFrame(frame);
}

StatusCode TSerialProbesSCommand::DecodeSFrame(const std::string &frame) {
    const int w = Frame.Width;
    const int32_t readings[3] = {SubstringToHex(frame, 2, w), SubstringToHex(frame, 2 + w, w),
                                 SubstringToHex(frame, 2 + 2 * w, w)};
    const int32_t gains[3] = {SubstringToHex(frame, 2 + 3 * w, 2), SubstringToHex(frame, 4 + 3 * w, 2),
                              SubstringToHex(frame, 6 + 3 * w, 2)};
    Put(ConverterX, readings[0]);
    Put(ConverterY, readings[1]);
    Put(ConverterZ, readings[2]);
    Put(GainX, gains[0]);
    Put(GainY, gains[1]);
    Put(GainZ, gains[2]);

    int ranges[3] = {};
    for (int axis = 0; axis < 3; ++axis)
        if (RangeFromGainCode(gains[axis], ranges[axis]) != Status::Ok) return Status::InvalidGain;

    Put(FieldX, ConvertReading(readings[0], ranges[0], 1));
    Put(FieldY, ConvertReading(readings[1], ranges[1], 2));
    Put(FieldZ, ConvertReading(readings[2], ranges[2], 3));
    ClampAxisValues();
    if (Frame.AppliesAxisFactors) ApplyAxisFactors();
    ConvertAxisUnits();
    UpdateCombinedField();

    for (const int32_t reading : readings)
        if (reading >= Frame.OverRangeLimit) return Status::OverRange;
    const std::size_t flag = static_cast<std::size_t>(Frame.BatteryFlagPosition);
    if (flag < frame.size() && frame[flag] == 'F') return Status::BatteryFailure;
    return Status::Ok;
}

StatusCode TSerialProbesSCommand::ReadCalibratedField() {
    ResponseLog.Clear();
    std::string reply;
    const StatusCode s = Transact("D3\r", 201, 18, reply);
    if (s != Status::Ok) return s;
    Put(FieldX, SubstringToFloat(reply, 2, 5));
    Put(FieldY, SubstringToFloat(reply, 7, 5));
    Put(FieldZ, SubstringToFloat(reply, 12, 5));
    ApplyAxisFactors();
    ConvertAxisUnits();
    UpdateCombinedField();
    return s;
}

// ---- Settings -----------------------------------------------------------

StatusCode TSerialProbesSCommand::SetUnits(int units) {
    if (units < 1 || units > 3) return Status::InvalidParameter;
    Put(UnitsCode, units);
    std::string text = units == 1 ? "V/m" : units == 2 ? "mW/cm2" : "(V/m)2";
    if (units != 1) text[5] = static_cast<char>(0xB2);
    UnitsText = text;
    Put(SumAxes, units == 1 ? 0 : 1);
    return Status::Ok;
}

// The units SetUnits takes, by code; squared texts end in 0xB2.
const char *const UnitsNames[] = {nullptr, "V/m", "mW/cm\xB2", "(V/m)\xB2"};

void TSerialProbesSCommand::Choices(int setting, std::vector<Choice> &choices, int &current) {
    choices.clear();
    if (setting == ChoiceUnits) {
        for (int u = 1; u <= 3; ++u) choices.push_back({u, UnitsNames[u]});
        const int code = Get(UnitsCode);
        current = code >= 1 && code <= 3 ? code : -1;
        return;
    }
    // A range's full scale is the field at the highest count below over
    // range, by the coefficients the probe holds (none before they are read).
    choices.push_back({0, "automatic"});
    for (int r = 1; r <= Ranges; ++r) {
        const float top = Frame.OverRangeLimit > 1 ? ConvertReading(Frame.OverRangeLimit - 1, r, 1) : 0.0f;
        choices.push_back({r, RangeName(r, top, "V/m")});
    }
    current = Get(Range);
}

void TSerialProbesSCommand::ChoicesOfFixedProbe(int setting, bool unitsFixed, std::vector<Choice> &choices,
                                                int &current) {
    if (setting == ChoiceRange || unitsFixed) {
        TProbeBase::Choices(setting, choices, current);
        return;
    }
    TSerialProbesSCommand::Choices(setting, choices, current);
}

StatusCode TSerialProbesSCommand::SetRange(int range) {
    if (range < 0 || range > Ranges) return Status::InvalidParameter;
    if (!Connected) return Status::NoResponse;
    if (range == 0) Put(Range, 0);
    Channel->Send(RangeCommands[range]);
    Pause(50);
    std::string reply;
    Channel->Receive(reply, 200);
    ResponseLog += reply;
    return reply.empty() ? Status::NoResponse : Status::Ok;
}

void TSerialProbesSCommand::AnalogConverter(int *x, int *y, int *z) {
    *x = Get(ConverterX);
    *y = Get(ConverterY);
    *z = Get(ConverterZ);
}

void TSerialProbesSCommand::Gain(int *x, int *y, int *z) {
    *x = Get(GainX);
    *y = Get(GainY);
    *z = Get(GainZ);
}

StatusCode TSerialProbesSCommand::FindPeakedAxis(int *axis) {
    const int32_t gains[3] = {Get(GainX), Get(GainY), Get(GainZ)};
    const int32_t readings[3] = {Get(ConverterX), Get(ConverterY), Get(ConverterZ)};
    int best = 0;
    for (int candidate = 1; candidate < 3; ++candidate) {
        if (gains[candidate] > gains[best] || (gains[candidate] == gains[best] && readings[candidate] > readings[best]))
            best = candidate;
    }
    *axis = best + 1;
    return Status::Ok;
}

StatusCode TSerialProbesSCommand::QueryRange(int *rangeX, int *rangeY, int *rangeZ, int *autoRange) {
    int *outputs[3] = {rangeX, rangeY, rangeZ};
    const int32_t gains[3] = {Get(GainX), Get(GainY), Get(GainZ)};
    bool valid = true;
    for (int axis = 0; axis < 3; ++axis) {
        int range = 0;
        if (RangeFromGainCode(gains[axis], range) == Status::Ok) {
            *outputs[axis] = range;
        } else {
            *outputs[axis] = Status::InvalidGain;
            valid = false;
        }
    }
    if (!valid) return Status::InvalidGain;
    *autoRange = Get(Range) == 0 ? 1 : 0;
    return Status::Ok;
}
