#include "TSerialProbe.h"

#include <cstdint>
#include <cstring>

const char *const TSerialProbe::SurveyCommands[TSerialProbe::SurveyLength] = {
    "R4\r", "R5\r", "D2\r", "R1\r", "ADEE\r", "U1\r", "R1\r", "D2\r", "R2\r", "D2\r",   "U2\r", "R1\r",
    "D2\r", "R2\r", "D2\r", "U3\r", "R3\r",   "D2\r", "U1\r", "R4\r", "D2\r", "AEEE\r", "R1\r",
};

namespace {
const char *const Months[13] = {"-FFF-", "-Jan-", "-Feb-", "-Mar-", "-Apr-", "-May-", "-Jun-",
                                "-Jul-", "-Aug-", "-Sep-", "-Oct-", "-Nov-", "-Dec-"};

// Characters [from, from+count) of a reply; a reply too short holds none.
bool Holds(const std::string &reply, std::size_t from, const char *expected) {
    const std::size_t n = std::strlen(expected);
    return reply.size() >= from + n && reply.compare(from, n, expected) == 0;
}
bool Tag(const std::string &reply, const char *tag) {
    return Holds(reply, 7, tag);
}
bool Letters(const std::string &reply, const char *letters) {
    return Holds(reply, 15, letters);
}
bool Begins(const std::string &reply, const char *prefix) {
    return Holds(reply, 0, prefix);
}

// A garbled field may read as an exponent far outside int's range, where a
// plain conversion is undefined.
int32_t Saturated(float value) {
    if (!(value > -2147483648.0f)) return value < 0.0f ? INT32_MIN : 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(value);
}

struct ModelRow {
    const char *Model;
    uint8_t Variant;
    uint8_t Family;
    bool SingleAxis;
};
}  // namespace

TSerialProbe::TSerialProbe() = default;

TSerialProbe::TSerialProbe(int) {}

TSerialProbe::~TSerialProbe() {
    WaitUntilIdle(10);
}

StatusCode TSerialProbe::SupplyVoltage(float *volts) {
    *volts = Get(SupplyVolts);
    return Status::Ok;
}

StatusCode TSerialProbe::ReadIdentity(int timeoutMs) {
    std::string reply;
    const StatusCode s = Transact("I\r", timeoutMs, 33, reply);
    if (s != Status::Ok) return s;
    ParseIdentity(reply);
    ResponseLog += reply + "\r\n";
    return Status::Ok;
}

StatusCode TSerialProbe::ParseIdentity(std::string reply) {
    reply.resize(33, ' ');
    if (reply[2] == '0') {
        const char third = reply[3];
        const char prefix = third == '1' ? 'E' : third == '2' ? 'H' : third == '3' ? 'C' : '?';
        Model = std::string(1, prefix) + reply.substr(3, 3);
        DetectedFamily = third == '3' ? 14 : 13;
    } else {
        Model = "QV-" + reply.substr(2, 4);
        DetectedFamily = 3;
    }
    SerialNumber = reply.substr(16, 8);
    Firmware = reply.substr(6, 10);
    const int month = SubstringToInt(reply, 24, 2);
    const char *monthText = month >= 0 && month <= 12 ? Months[month] : "xxx-";
    CalibrationDate = reply.substr(26, 2) + monthText + reply.substr(28, 4);
    return Status::Ok;
}

StatusCode TSerialProbe::SurveyModel() {
    ResponseLog.Clear();
    if (!Connected) return Status::NoResponse;
    SurveyReplies replies;
    for (int i = 0; i < SurveyLength; ++i) {
        std::string reply;
        Channel->Send(SurveyCommands[i]);
        Channel->Receive(reply, 200);
        // The range commands 4 and 5 need not exist on every model.
        if (reply.empty() && i > 1) return Status::NoResponse;
        replies[i] = reply;
        ResponseLog += reply;
    }
    ClassifyModel(replies);
    ResponseLog += Model.Get();
    return Status::Ok;
}

void TSerialProbe::ClassifyModel(const SurveyReplies &r) {
    Model = "";
    if (Begins(r[1], ":R5") || Begins(r[0], ":R5")) {
        if (Tag(r[2], "   ")) {
            Model = "QV-1975";
            ModelVariant = 2;
            DetectedFamily = 16;
            SingleAxis = 1;
        } else if (Tag(r[2], "KV ")) {
            Model = "QV-1960";
            ModelVariant = 1;
            DetectedFamily = 15;
            SingleAxis = 1;
        }
        return;
    }
    const bool range4 = Begins(r[19], ":R4");
    const struct {
        bool Match;
        ModelRow Row;
    } table[] = {
        {Tag(r[7], " A "), {"QV-7124 LFH", 8, 7, false}},
        {Tag(r[12], " V2") && Tag(r[20], "KV "), {"QV-7124 MSE", 9, 7, false}},
        {Tag(r[12], " V2") && Tag(r[14], "KV2"), {"QV-7124 GRE", 5, 7, false}},
        {Tag(r[12], " V2") && Tag(r[17], "MW2"), {"QV-7143", 11, 7, false}},
        {Tag(r[12], " V2"), {"QV-7124 HSE", 7, 7, false}},
        {Tag(r[12], "KV2"), {"QV-7124 STE", 10, 7, false}},
        {Tag(r[9], "MA ") && Letters(r[9], "EEE"), {"QV-7147", 14, 8, true}},
        {Tag(r[9], "MA "), {"QV-7124 HCH", 6, 7, false}},
        {Tag(r[9], " A ") && Tag(r[7], "MA "), {"QV-7124 CH", 4, 7, false}},
        {Tag(r[17], "KV2") && range4 && Letters(r[17], "DEE"), {"QV-7112", 3, 7, false}},
        {Tag(r[17], "KV2") && range4, {"QV-7140/7145", 12, 8, true}},
        {Tag(r[7], " V ") && Tag(r[17], "KV2"), {"QV-7146", 13, 8, true}},
    };
    for (const auto &entry : table) {
        if (!entry.Match) continue;
        Model = entry.Row.Model;
        ModelVariant = entry.Row.Variant;
        DetectedFamily = entry.Row.Family;
        if (entry.Row.SingleAxis) SingleAxis = 1;
        return;
    }
}

StatusCode TSerialProbe::ReadProbeTemperature(int timeoutMs) {
    std::string reply;
    const StatusCode s = Transact("TC\r", timeoutMs, 7, reply);
    if (s != Status::Ok) return s;
    Put(Temperature, Saturated(SubstringToFloat(reply, 4, 3)));
    return Status::Ok;
}

StatusCode TSerialProbe::ReadProbeBattery(float fullVolts, float emptyVolts) {
    const float span = (fullVolts - emptyVolts) * 0.01f;
    std::string reply;
    const StatusCode s = Transact("B\r", 250, 7, reply);
    if (s != Status::Ok) return s;
    const float volts = SubstringToFloat(reply, 2, 5);
    Put(BatteryVoltage, volts);
    Put(SupplyVolts, volts);
    // Clamped before the conversion: a garbled reply may read as any value,
    // and one outside int's range has no defined conversion.
    // In double precision: a float quotient rounds 3.800 V (49.9999994 %)
    // and 4.100 V (99.9999990 %) up to the next whole percent.
    double percent = (static_cast<double>(volts) - emptyVolts) / span;
    if (!(percent >= 0.0)) percent = 0.0;
    if (percent > 100.0) percent = 100.0;
    Put(Battery, static_cast<int32_t>(percent));
    return Status::Ok;
}
