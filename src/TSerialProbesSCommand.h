// Probes that answer S with raw converter counts and gain codes and keep
// their calibration as a coefficient text inside the probe.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "TSerialProbe.h"

class TSerialProbesSCommand : public TSerialProbe {
public:
    // Bounds of the coefficient table; every index starts at 1.
    static constexpr int MaxTerms = 6;
    static constexpr int Segments = 2;
    static constexpr int Ranges = 4;
    static constexpr int Axes = 3;

    // What differs between families in the reply to "S\r". A family's
    // constructor stores its own; the default decodes nothing.
    struct SFrameFormat {
        int Width = 0;                    // hexadecimal digits per converter reading
        int Length = 0;                   // characters of the whole frame
        int TimeoutMs = 0;                // for the reply to "S\r"
        int32_t OverRangeLimit = 0;       // a reading at or above it is over range
        int BatteryFlagPosition = 0;      // "F" there reports a failed battery
        bool AppliesAxisFactors = false;  // frequency-corrected families only
    };

    TSerialProbesSCommand();
    explicit TSerialProbesSCommand(int variant);

    StatusCode SetUnits(int units) override;
    void AnalogConverter(int *x, int *y, int *z) override;
    void Gain(int *x, int *y, int *z) override;
    StatusCode SetRange(int range) override;
    void Choices(int setting, std::vector<Choice> &choices, int &current) override;
    // For the variants whose probe keeps its range (and units) itself.
    void ChoicesOfFixedProbe(int setting, bool unitsFixed, std::vector<Choice> &choices, int &current);
    StatusCode WriteCoefficients(std::string text) override;
    StatusCode CheckCoefficients(std::string text) override;
    StatusCode ReadCoefficientFile(const char *fileName, std::string &text) override;
    StatusCode UseFileCoefficients(char *text, int length) override;
    StatusCode FindPeakedAxis(int *axis) override;
    StatusCode QueryRange(int *rangeX, int *rangeY, int *rangeZ, int *autoRange) override;

    StatusCode ReadProbeCoefficients(int length, int timeoutMs);
    StatusCode ReadCalibratedField();
    static StatusCode RangeFromGainCode(int32_t gainCode, int &range);
    void ClampAxisValues();
    void ApplyAxisFactors();
    void ConvertAxisUnits();

    // Sends "S\r" and decodes the frame: the whole of one reading.
    StatusCode ReadSFrame();
    // Decodes a frame that has passed Transact, in the fixed order of steps.
    StatusCode DecodeSFrame(const std::string &frame);

    // The family's conversion of a converter reading in a range on an axis
    // into a field value (range 1..4, axis 1..3).
    virtual float ConvertReading(int32_t reading, int range, int axis) const;

    // Field i of a coefficient text with P terms per curve goes to
    // Coefficients[term][segment][range][axis]; false when P is 0.
    static bool FieldIndex(int i, int termsPerCurve, int &term, int &segment, int &range, int &axis);
    // A line of a coefficient file as an 8-character field, and back.
    static std::string LineToField(std::string line);
    static std::string DecodeField(std::string field);
    // A host's coefficient line: an optional leading minus, digits and at
    // most one point, at least one digit.
    static bool IsPlainDecimal(const std::string &line);

    // A field of hexadecimal digits; reading stops at the first other
    // character or the text's end, and no digits read as 0.
    static int32_t SubstringToHex(const std::string &text, int position, int length);

    // A coefficient, 0 for indices outside the table.
    float Coefficient(int term, int segment, int range, int axis) const;

    // The confirmation prompt of the coefficient comparison (null restores
    // the platform default). True for OK.
    static void SetPrompt(ZELX_PromptHandler handler);
    static bool Confirm(const char *caption, const char *text);

    // Read by CalculateField on host threads while a worker may reload it.
    std::atomic<float> Coefficients[MaxTerms + 1][Segments + 1][Ranges + 1][Axes + 1];
    int32_t SegmentThreshold[Ranges + 1] = {};  // [1..4]; fixed at construction
    std::atomic<int32_t> GainX{0};
    std::atomic<int32_t> GainY{0};
    std::atomic<int32_t> GainZ{0};
    int32_t CoefficientTimeout = 0;
    int32_t CoefficientLength = 0;
    // Changed only by gated calls, so a reading sees a consistent set.
    float AxisFactorX = 1.0f;
    float AxisFactorY = 1.0f;
    float AxisFactorZ = 1.0f;

    SFrameFormat Frame;

protected:
    // The reading of CalculateField by the family's rule: 12 for an invalid
    // gain code, 11 for an axis outside 1..3; negative values read as 0.
    StatusCode CalculateByRule(int reading, int gainCode, int axis, float *field) const;
};
