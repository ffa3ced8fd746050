#include "TFamily8310.h"

#include <charconv>
#include <cmath>
#include <fstream>

namespace {
constexpr int32_t Thresholds[] = {0, 550, 314, 1299, 525};

// Six significant digits in general notation, the same in every locale.
std::string General(float value) {
    char buffer[32];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, static_cast<double>(value), std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

void WriteSorted(const std::vector<CorrectionDataStruct> &rows) {
    std::ofstream file("SORTED.txt", std::ios::binary | std::ios::trunc);
    if (!file) return;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CorrectionDataStruct &row = rows[i];
        file << i << "    " << General(row.Frequency) << ',' << General(row.FactorX) << ',' << General(row.FactorY)
             << ',' << General(row.FactorZ) << "\r\n";
    }
}
}  // namespace

TFamily8310::TFamily8310(int) {
    for (int r = 1; r <= Ranges; ++r) SegmentThreshold[r] = Thresholds[r];
    CoefficientTimeout = 1200;
    CoefficientLength = 578;
    Frame.Width = 3;
    Frame.Length = 18;
    Frame.TimeoutMs = 201;
    Frame.OverRangeLimit = 0xFFF;
    Frame.BatteryFlagPosition = 17;
    Frame.AppliesAxisFactors = true;
}

float TFamily8310::ConvertReading(int32_t reading, int range, int axis) const {
    if (reading <= 0 || range < 1 || range > Ranges) return 0.0f;
    const int segment = reading > SegmentThreshold[range] ? 2 : 1;
    const double c1 = Coefficient(1, segment, range, axis);
    const double c2 = Coefficient(2, segment, range, axis);
    const double c3 = Coefficient(3, segment, range, axis);
    return static_cast<float>(c1 + c2 * std::pow(static_cast<double>(reading), c3));
}

StatusCode TFamily8310::ReadField() {
    const StatusCode first = ReadSFrame();
    if (first == Status::Ok) return first;
    Pause(10);
    return ReadSFrame();
}

StatusCode TFamily8310::Initialize() {
    StatusCode s = ReadIdentity(50);
    if (s == Status::Ok) s = ReadProbeCoefficients(CoefficientLength, CoefficientTimeout);
    if (s == Status::Ok) s = ReadBattery();
    if (s == Status::Ok) s = ReadTemperature();
    return s;
}

StatusCode TFamily8310::ReadBattery() {
    std::string reply;
    const StatusCode s = Transact("BP\r", 250, 5, reply);
    if (s != Status::Ok) return s;
    const int32_t percent = SubstringToHex(reply, 2, 2);
    Put(Battery, percent > 100 ? 100 : percent);
    return s;
}

StatusCode TFamily8310::ReadTemperature() {
    std::string reply;
    const StatusCode s = Transact("T\r", 1200, 6, reply);
    if (s != Status::Ok) return s;
    // Half degrees.
    Put(Temperature, SubstringToHex(reply, 3, 3) / 2);
    return s;
}

StatusCode TFamily8310::CalculateField(int reading, int gain, int axis, float *field) {
    return CalculateByRule(reading, gain, axis, field);
}

StatusCode TFamily8310::LoadCorrectionFactors(const CorrectionDataStruct *rows, int count) {
    CorrectionData.clear();
    if (rows && count > 0) CorrectionData.assign(rows, rows + count);
    // Bubble order: rows of equal frequency keep the order they came in.
    const std::size_t n = CorrectionData.size();
    for (std::size_t m = n; m-- > 1;) {
        for (std::size_t i = 0; i < m; ++i) {
            if (!(CorrectionData[i + 1].Frequency >= CorrectionData[i].Frequency))
                std::swap(CorrectionData[i], CorrectionData[i + 1]);
        }
    }
    WriteSorted(CorrectionData);
    // Factors from a table that is gone would go on scaling every reading.
    if (CorrectionData.empty()) AxisFactorX = AxisFactorY = AxisFactorZ = 1.0f;
    return Status::Ok;
}

StatusCode TFamily8310::CorrectionFrequency(float frequency) {
    if (CorrectionData.empty()) return Status::CorrectionNotLoaded;
    const CorrectionDataStruct *lower = nullptr;
    for (const CorrectionDataStruct &row : CorrectionData) {
        if (row.Frequency == frequency) {
            AxisFactorX = row.FactorX;
            AxisFactorY = row.FactorY;
            AxisFactorZ = row.FactorZ;
            return Status::Ok;
        }
        if (row.Frequency < frequency) {
            lower = &row;
            continue;
        }
        if (row.Frequency > frequency) {
            if (!lower) break;
            const long double f1 = lower->Frequency, f2 = row.Frequency, f = frequency;
            auto between = [&](float k1, float k2) {
                return static_cast<float>(k1 + (static_cast<long double>(k2) - k1) / (f2 - f1) * (f - f1));
            };
            AxisFactorX = between(lower->FactorX, row.FactorX);
            AxisFactorY = between(lower->FactorY, row.FactorY);
            AxisFactorZ = between(lower->FactorZ, row.FactorZ);
            return Status::Ok;
        }
    }
    AxisFactorX = AxisFactorY = AxisFactorZ = 1.0f;
    return Status::FrequencyOutOfRange;
}

void TFamily8310::SendClosingCommand(const char *command) {
    WaitUntilIdle(1);
    Idle.store(0, std::memory_order_relaxed);
    std::string reply;
    Transact(command, 400, 3, reply);
    Idle.store(1, std::memory_order_release);
}
