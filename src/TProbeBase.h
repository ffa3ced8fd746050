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
    // Who opens the busy gate again once a started operation has ended: its
    // worker, or the caller that waits for it and reads its results first.
    enum class Opener { Worker, Caller };

    struct ThreadParameters {
        TProbeBase *Probe = nullptr;
        int32_t Operation = 0;
        int32_t Value = 0;
        std::string Text;
        Opener OpenedBy = Opener::Worker;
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
    //
    // The busy gate. Claim tests that no operation runs and marks the probe
    // busy in one step, so that of host threads calling at once exactly one
    // gets the probe and the others find it busy (false). Like
    // IsOperationComplete it closes the handle of a worker that has ended.
    // The starters claim for themselves and start nothing on a busy probe.
    bool Claim();
    // The starters' steps on a probe the caller has claimed.
    void StartClaimed(int operation, int value, Opener opener);
    void StartClaimedWithText(int operation, std::string text, Opener opener);
    // Gives back a claim that no worker will give back: after a gated call
    // in the caller's thread, or once a Caller-opened operation has ended.
    void Release() { Idle.store(1, std::memory_order_release); }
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
    void RunOperation(int32_t operation, int32_t value, const std::string &text, Opener opener);
    void Prepare(int operation, int value, Opener opener);
    // OpSetRange: Range holds the request while the family runs, and goes
    // back to what it was when the family does not take it.
    StatusCode SetRangeKeepingModeOnFailure(int32_t value);
    void Launch();

    // Takes the probe's reference to a worker that has ended, if the probe
    // is idle; with claim, marks it busy in the same step. The caller closes
    // the reference it gets.
    bool TakeIfIdle(bool claim, Platform::Thread *&finished);

    SleepFunction Sleeper = nullptr;
    void *SleeperContext = nullptr;
    // Guards ThreadHandle and makes claiming one step: held while a claim
    // tests Idle and while a starter creates the worker and stores its
    // handle, so that no claim sees a worker's end before its handle is
    // stored, and no close takes the handle of a newer worker.
    mutable TWCCriticalSection HandleLock;
};
