// A probe reached over a line, with the routines several families share:
// identification, the model survey, battery and temperature.
#pragma once
#include <array>
#include <atomic>
#include <string>

#include "TProbeBase.h"

class TSerialProbe : public TProbeBase {
public:
    static constexpr int SurveyLength = 23;
    using SurveyReplies = std::array<std::string, SurveyLength>;
    static const char *const SurveyCommands[SurveyLength];

    TSerialProbe();
    explicit TSerialProbe(int variant);
    ~TSerialProbe() override;

    StatusCode SupplyVoltage(float *volts) override;

    StatusCode ReadIdentity(int timeoutMs);
    StatusCode ParseIdentity(std::string reply);
    StatusCode SurveyModel();
    void ClassifyModel(const SurveyReplies &replies);
    StatusCode ReadProbeTemperature(int timeoutMs);
    StatusCode ReadProbeBattery(float fullVolts, float emptyVolts);


    std::atomic<float> SupplyVolts{0.0f};
    std::atomic<int32_t> ConverterX{0};
    std::atomic<int32_t> ConverterY{0};
    std::atomic<int32_t> ConverterZ{0};
};
