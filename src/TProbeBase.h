// The probe object: identity, stored results, the owned channel, the worker
// thread engine and the 29 virtual operations with their defaults.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "TProbeBaseCommChannel.h"
#include "TSharedText.h"
#include "TWCCriticalSection.h"
#include "ZELProbe.h"
#include "ZELTypes.h"

namespace Platform {
struct Thread;
}

using CorrectionDataStruct = ZEL_CorrectionDataStruct;

class TProbeBase {
public:
    struct ThreadParameters {
        TProbeBase *Probe = nullptr;
        int32_t Operation = 0;
        int32_t Value = 0;
        std::string Text;
    };

    TProbeBase();
    virtual ~TProbeBase();
    TProbeBase(const TProbeBase &) = delete;
    TProbeBase &operator=(const TProbeBase &) = delete;

    // Virtual operations in slot order (slot 0 is the destructor).
    virtual const char *GetProbeName();
    virtual void StartOperation(int operation);
    virtual void StartOperationWithValue(int operation, int value);
    virtual void StartOperationWithText(int operation, std::string text);
    virtual StatusCode SetUnits(int units);
    virtual StatusCode ZeroProbe();
    virtual void SetProbeName(const char *name);
    virtual StatusCode ReadField();
    virtual StatusCode Initialize();
    virtual StatusCode ReadTemperature();
    virtual StatusCode ReadBattery();
    virtual void AnalogConverter(int *x, int *y, int *z);
    virtual void Gain(int *x, int *y, int *z);
    virtual StatusCode SetRange(int range);
    virtual StatusCode SupplyVoltage(float *volts);
    virtual StatusCode LaserCurrent(float *value);
    virtual StatusCode LaserTemperature(float *value);
    virtual StatusCode WriteCoefficients(std::string text);
    virtual StatusCode CheckCoefficients(std::string text);
    virtual StatusCode ReadCoefficientFile(const char *fileName, std::string &text);
    virtual StatusCode UseFileCoefficients(char *text, int length);
    virtual StatusCode CalculateField(int reading, int gain, int axis, float *field);
    virtual StatusCode AxisEnable(int mask);
    virtual StatusCode FindPeakedAxis(int *axis);
    virtual StatusCode AxisEnableStatus(int *mask);
    virtual StatusCode QueryRange(int *rangeX, int *rangeY, int *rangeZ, int *autoRange);
    virtual StatusCode LoadCorrectionFactors(const CorrectionDataStruct *rows, int count);
    virtual StatusCode CorrectionFrequency(float frequency);

    // Not one of the slots above (ZELX_GetChoices): the values SetRange
    // (ChoiceRange) or SetUnits (ChoiceUnits) takes on this probe, each with
    // its name, and the one in force in current (-1 when not known). No
    // choices where the family cannot change the setting. Reads stored
    // members only; the manager calls it while no operation runs.
    struct Choice {
        int Code;
        std::string Name;
    };
    enum { ChoiceRange = 0, ChoiceUnits = 1 };
    virtual void Choices(int setting, std::vector<Choice> &choices, int &current);
    // "range 2: up to 3.162 V/m"; "range 2" alone when top is not above 0.
    static std::string RangeName(int range, float top, const std::string &units);

    // Connection.
    StatusCode OpenConnection(const char *connectionText, int family);
    bool Disconnect();
    // Gives the probe a channel directly (tests, and hosts of the engine).
    void AttachChannel(std::unique_ptr<TProbeBaseCommChannel> channel);

    // Exchanges.
    StatusCode Transact(const char *command, int timeoutMs, int expectedLength, std::string &reply);
    StatusCode ReadString(std::string &reply);
    StatusCode ReadReply(int timeoutMs);
    StatusCode WriteString(const std::string &message);
    std::string GetLastResponse() const;

    void UpdateCombinedField();
    static float SubstringToFloat(const char *chars, int position, int length);
    static int32_t SubstringToInt(const char *chars, int position, int length);
    // The same over a reply text: characters past its end read as absent.
    static float SubstringToFloat(const std::string &text, int position, int length);
    static int32_t SubstringToInt(const std::string &text, int position, int length);
    // Decimal text as probes write it, whatever the host's locale: blanks, an
    // optional sign, digits with an optional point and exponent; no digits 0.
    static double ParseDecimal(const char *text);

    uint8_t GetDetectedFamily(uint8_t *variant) const;

    // Engine.
    uint8_t IsOperationComplete();
    StatusCode WaitForOperation();
    StatusCode ProbeStatus() const { return Status.load(std::memory_order_relaxed); }
    void SetStatus(StatusCode code) { Status.store(code, std::memory_order_relaxed); }
    bool IsIdle() const { return Idle.load(std::memory_order_acquire) != 0; }
    // Polls until no operation runs; gives up at once while the process
    // terminates, when a worker may be gone without having finished.
    void WaitUntilIdle(uint32_t pollMs);

    // Pauses go through here so tests can record them instead of sleeping.
    using SleepFunction = void (*)(void *context, uint32_t ms);
    void SetSleeper(SleepFunction sleeper, void *context);
    void Pause(uint32_t ms);

    // Members (public for the manager's stored reads and the families).
    uint8_t Connected = 0;
    char *ProbeName = nullptr;
    std::string ConnectionString;
    TSharedText LastReply;
    TSharedText Model{"Not Determined"};
    TSharedText SerialNumber{"Unknown"};
    TSharedText CalibrationDate{"Unknown"};
    TSharedText Firmware{"Unknown"};
    TSharedText ResponseLog;
    TSharedText UnitsText;
    std::atomic<int32_t> UnitsCode{0};
    uint8_t DetectedFamily = 0;
    uint8_t CreationFamily = 0;
    std::atomic<uint8_t> OverRange{0};
    std::atomic<int32_t> UnderRangeAxes{0};
    std::unique_ptr<TProbeBaseCommChannel> Channel;
    std::atomic<float> FieldX{0.00001f};
    std::atomic<float> FieldY{0.00001f};
    std::atomic<float> FieldZ{0.00001f};
    std::atomic<float> FieldCombined{0.00001f};
    uint8_t ModelVariant = 0;
    std::atomic<uint8_t> Idle{1};
    std::atomic<int32_t> Battery{0};
    std::atomic<int32_t> Temperature{0};
    std::atomic<float> BatteryVoltage{0.0f};
    std::atomic<uint8_t> Range{0};
    std::atomic<StatusCode> Status{0};
    std::atomic<uint8_t> SumAxes{0};
    char UnitsTag[4] = {};
    uint8_t SingleAxis = 0;
    std::atomic<int32_t> AutoRangeTarget{0};
    ThreadParameters Params;
    Platform::Thread *ThreadHandle = nullptr;
    uint32_t ThreadId = 0;

protected:
    // Result stores and loads with the relaxed order the results need.
    template <class T, class V>
    static void Put(std::atomic<T> &member, V value) {
        member.store(static_cast<T>(value), std::memory_order_relaxed);
    }
    template <class T>
    static T Get(const std::atomic<T> &member) {
        return member.load(std::memory_order_relaxed);
    }

private:
    static void WorkerEntry(void *parameters);
    void RunOperation(int32_t operation, int32_t value, const std::string &text);
    // OpSetRange: Range holds the request while the family runs, and goes
    // back to what it was when the family does not take it.
    StatusCode SetRangeKeepingModeOnFailure(int32_t value);
    void Launch();

    // Swaps the probe's reference to its worker's handle, closing the old one.
    void ReplaceThreadHandle(Platform::Thread *thread);

    SleepFunction Sleeper = nullptr;
    void *SleeperContext = nullptr;
    // Guards ThreadHandle: a host thread may close it (IsOperationComplete)
    // while another waits on the same worker (a synchronous export).
    mutable TWCCriticalSection HandleLock;
};
