#include "TProbeManager.h"

#include <cstring>

#include "TErrorDetail.h"
#include "TFamily1960.h"
#include "TFamily1975.h"
#include "TFamily2400.h"
#include "TFamily5800.h"
#include "TFamily5800C.h"
#include "TFamily5800D.h"
#include "TFamily7106.h"
#include "TFamily71xx.h"
#include "TFamily8310.h"
#include "TFamily8310D.h"
#include "TFamily8310_19k.h"
#include "TFamily8310_9600.h"
#include "TFamilyLaserD.h"
#include "TFamilyLaserHS.h"
#include "TFamilyLaserTest.h"
#include "TFamilySimulated.h"
#include "TFamilySingle.h"
#include "TProbeDetector.h"
#include "TSerialProbe.h"
#include "platform/Thread.h"

namespace {
constexpr uint32_t RemovalPollMs = 10;

template <class T>
std::unique_ptr<TProbeBase> Make(uint8_t variant) {
    return std::make_unique<T>(variant);
}

using Constructor = std::unique_ptr<TProbeBase> (*)(uint8_t);

// FamilyCode 1..21 to its class. Classes that take no variant ignore it.
const Constructor Factory[22] = {
    nullptr,
    &Make<TProbeDetector>,
    &Make<TProbeDetector>,
    &Make<TFamily8310D>,
    &Make<TFamily8310>,
    &Make<TFamily8310_9600>,
    &Make<TFamily8310_19k>,
    &Make<TFamily71xx>,
    &Make<TFamilySingle>,
    &Make<TFamilyLaserD>,
    &Make<TFamilyLaserTest>,
    &Make<TFamilyLaserHS>,
    &Make<TFamily5800>,
    &Make<TFamily5800D>,
    &Make<TFamily5800C>,
    &Make<TFamily1960>,
    &Make<TFamily1975>,
    &Make<TFamily7106>,
    &Make<TFamily2400>,
    &Make<TSerialProbe>,
    &Make<TSerialProbe>,
    &Make<TFamilySimulated>,
};

// A gated call's hold on its probe: taken in the same step as the test that
// the probe is idle, given back when the call returns (after it has read the
// results of an operation it waited for), unless a worker that nobody waits
// for took it over.
class TGateHold {
public:
    explicit TGateHold(TProbeBase *probe) : Probe(probe), Holding(probe->Claim()) {}
    ~TGateHold() {
        if (Holding) Probe->Release();
    }
    TGateHold(const TGateHold &) = delete;
    TGateHold &operator=(const TGateHold &) = delete;

    bool Held() const { return Holding; }
    // Starts an operation that its worker ends, opening the gate itself.
    void StartUnattended(int operation) {
        Probe->StartClaimed(operation, 0, TProbeBase::Opener::Worker);
        Holding = false;
    }

private:
    TProbeBase *Probe;
    bool Holding;
};
}  // namespace

TProbeManager::TProbeManager(TErrorHandler *errorHandler) : ErrorHandler(errorHandler) {}

TProbeManager::~TProbeManager() {
    for (;;) {
        TProbeBase *first = nullptr;
        {
            TWCSectionGuard guard(RegistryLock);
            if (Registry.empty()) break;
            first = Registry.front().get();
        }
        RemoveProbe(first);
    }
}

const std::vector<TProbeManager::LabelEntry> &TProbeManager::Labels() {
    static const std::vector<LabelEntry> labels = {
        {"QV-Any", 1},
        {"QL-Any", 2},
        {"QV-71xx MS", 8},
        {"QV-71xx", 7},
        {"QV-7106", 17},
        {"QL2400", 18},
        {"QV-8310", 3},
        {"QV-8310 HS", 6},
        {"QV-8310 ZEL-CAL", 4},
        {"QV-8310 MS", 5},
        {"Laser", 9},
        {"Laser HS", 11},
        {"Laser ZEL-CAL", 10},
        {"QV-5800 ZEL-CAL", 12},
        {"QV-5800D", 13},
        {"QV-5800C", 14},
        {"QV-1960", 15},
        {"QV-1975", 16},
        {"ComPort 9600,o,7,1", 19},
        {"ComPort 115200,n,8,1", 20},
        {"Virtual", 21},
    };
    return labels;
}

int TProbeManager::FamilyOfLabel(const char *modelLabel) {
    if (!modelLabel) return 0;
    for (const LabelEntry &entry : Labels())
        if (std::strcmp(entry.Label, modelLabel) == 0) return entry.Family;
    return 0;
}

std::unique_ptr<TProbeBase> TProbeManager::ConstructFamily(int familyCode, uint8_t variant) {
    if (familyCode < 1 || familyCode > 21) return nullptr;
    return Factory[familyCode](variant);
}

void TProbeManager::WriteText(const std::string &text, char *buffer, int length) {
    if (!buffer || length < 1) return;
    const std::size_t size = static_cast<std::size_t>(length);
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size());
        std::memset(buffer + text.size(), 0, size - text.size());
    } else {
        std::memcpy(buffer, text.data(), size);
    }
    buffer[size - 1] = 0;
}

// ---- Registry -----------------------------------------------------------

std::size_t TProbeManager::Count() const {
    TWCSectionGuard guard(RegistryLock);
    return Registry.size();
}

TProbeBase *TProbeManager::FindProbe(const void *handle) const {
    if (!handle) return nullptr;
    TWCSectionGuard guard(RegistryLock);
    for (const auto &probe : Registry)
        if (probe.get() == handle) return probe.get();
    return nullptr;
}

TProbeBase *TProbeManager::FindProbeHandleGivenName(const char *name) const {
    TWCSectionGuard guard(RegistryLock);
    if (Registry.empty() || !name) return nullptr;
    for (const auto &probe : Registry) {
        // A probe created without a name matches no name.
        const char *own = probe->GetProbeName();
        if (own && std::strcmp(own, name) == 0) return probe.get();
    }
    return nullptr;
}

TProbeBase *TProbeManager::Register(std::unique_ptr<TProbeBase> probe) {
    TWCSectionGuard guard(RegistryLock);
    Registry.push_back(std::move(probe));
    return Registry.back().get();
}

StatusCode TProbeManager::RemoveProbe(const void *handle) {
    if (Count() == 0) return Status::NoManager;
    TProbeBase *probe = FindProbe(handle);
    if (!probe) return Status::BadHandle;
    while (probe->IsOperationComplete() != 1 && !Platform::ProcessTerminating()) Platform::SleepMs(RemovalPollMs);
    std::unique_ptr<TProbeBase> owned;
    {
        TWCSectionGuard guard(RegistryLock);
        for (auto it = Registry.begin(); it != Registry.end(); ++it) {
            if (it->get() != probe) continue;
            // Take it out before destroying it, so the registry never holds a
            // half-destroyed probe.
            owned = std::move(*it);
            Registry.erase(it);
            break;
        }
    }
    // Destroyed outside the lock: closing its line may take a while.
    owned.reset();
    return Status::Ok;
}

// ---- Creation -----------------------------------------------------------

StatusCode TProbeManager::CreateProbe(const char *name, TProbeBase *&handle, const char *connection,
                                      const char *modelLabel, uint8_t variant) {
    const int family = FamilyOfLabel(modelLabel);
    if (family == 0) {
        TErrorDetail::Note("\"" + std::string(modelLabel ? modelLabel : "") +
                           "\" is no model label (the labels are case-sensitive)");
        return Status::UnknownModel;
    }
    return CreateFamilyProbe(name, handle, connection, family, variant);
}

StatusCode TProbeManager::CreateFamilyProbe(const char *name, TProbeBase *&handle, const char *connection,
                                            int familyCode, uint8_t variant) {
    std::unique_ptr<TProbeBase> probe = ConstructFamily(familyCode, variant);
    if (!probe) return Status::UnknownModel;
    StatusCode s = Status::Ok;
    try {
        s = probe->OpenConnection(connection, familyCode);
    } catch (const PSFlags &failure) {
        return failure.Code;
    }
    probe->SetProbeName(name);
    handle = Register(std::move(probe));
    return s;
}

StatusCode TProbeManager::InitializeProbe(const void *handle) {
    TProbeBase *probe = FindProbe(handle);
    if (!probe) return Status::BadHandle;
    TGateHold gate(probe);
    if (!gate.Held()) return Status::Busy;
    return RunAndWait(probe, OpInitialize);
}

uint8_t TProbeManager::GetDetectedFamily(const void *handle, uint8_t *variant) {
    TProbeBase *probe = FindProbe(handle);
    if (!probe) return 0;
    return probe->GetDetectedFamily(variant);
}

StatusCode TProbeManager::CreateAndInitialize(const char *name, TProbeBase *&handle, const char *connection,
                                              const char *modelLabel) {
    TProbeBase *h = nullptr;
    StatusCode s = CreateProbe(name, h, connection, modelLabel, 0);
    if (s != Status::Ok) {
        RemoveProbe(h);
        return s;
    }
    s = InitializeProbe(h);
    if (s != Status::Ok) {
        RemoveProbe(h);
        return s;
    }
    if (std::strstr(modelLabel, "Any") == nullptr) {
        handle = h;
        return Status::Ok;
    }
    uint8_t variant = 0;
    const uint8_t detected = GetDetectedFamily(h, &variant);
    RemoveProbe(h);
    if (detected == 13 || detected == 14) return Status::ModelNotSupported;
    h = nullptr;
    s = CreateFamilyProbe(name, h, connection, detected, variant);
    if (s != Status::Ok) {
        RemoveProbe(h);
        return s;
    }
    s = InitializeProbe(h);
    handle = h;
    return s;
}

// ---- Shapes -------------------------------------------------------------

// Called with the gate held; the caller reads the results, then the hold
// ends and opens the gate.
StatusCode TProbeManager::RunAndWait(TProbeBase *probe, int operation) {
    return RunAndWait(probe, operation, 0);
}

StatusCode TProbeManager::RunAndWait(TProbeBase *probe, int operation, int value) {
    probe->StartClaimed(operation, value, TProbeBase::Opener::Caller);
    probe->WaitForOperation();
    return probe->ProbeStatus();
}

#define ZEL_FIND(h)                   \
    TProbeBase *probe = FindProbe(h); \
    if (!probe) return Status::BadHandle
#define ZEL_GATE           \
    TGateHold gate(probe); \
    if (!gate.Held()) return Status::Busy
// Gated calls that run in the caller's thread only look at the gate: they
// start no operation, and holding the gate would refuse other threads'
// starts while they copy a value.
#define ZEL_GATE_LOOK \
    if (probe->IsOperationComplete() != 1) return Status::Busy

int TProbeManager::IsOperationComplete(const void *h) {
    TProbeBase *probe = FindProbe(h);
    return probe ? probe->IsOperationComplete() : 1;
}

int TProbeManager::ProbeStatus(const void *h) {
    ZEL_FIND(h);
    return probe->ProbeStatus();
}

int TProbeManager::InitiateReadField(const void *h) {
    ZEL_FIND(h);
    TGateHold gate(probe);
    if (gate.Held()) gate.StartUnattended(OpReadField);
    return Status::Ok;
}

int TProbeManager::ReadFieldSynchronous(const void *h, float *x, float *y, float *z, float *combined) {
    ZEL_FIND(h);
    ZEL_GATE;
    const StatusCode s = RunAndWait(probe, OpReadField);
    *x = probe->FieldX.load(std::memory_order_relaxed);
    *y = probe->FieldY.load(std::memory_order_relaxed);
    *z = probe->FieldZ.load(std::memory_order_relaxed);
    *combined = probe->FieldCombined.load(std::memory_order_relaxed);
    return s;
}

int TProbeManager::Field(const void *h, float *x, float *y, float *z, float *combined) {
    ZEL_FIND(h);
    *x = probe->FieldX.load(std::memory_order_relaxed);
    *y = probe->FieldY.load(std::memory_order_relaxed);
    *z = probe->FieldZ.load(std::memory_order_relaxed);
    *combined = probe->FieldCombined.load(std::memory_order_relaxed);
    return probe->ProbeStatus();
}

int TProbeManager::CombinedField(const void *h, float *combined) {
    ZEL_FIND(h);
    *combined = probe->FieldCombined.load(std::memory_order_relaxed);
    return probe->ProbeStatus();
}

int TProbeManager::InitiateReadBattery(const void *h) {
    ZEL_FIND(h);
    ZEL_GATE;
    gate.StartUnattended(OpReadBattery);
    return Status::Ok;
}

int TProbeManager::ReadBatterySynchronous(const void *h, int *battery) {
    ZEL_FIND(h);
    ZEL_GATE;
    const StatusCode s = RunAndWait(probe, OpReadBattery);
    *battery = s == Status::Ok ? probe->Battery.load(std::memory_order_relaxed) : 0;
    return s;
}

int TProbeManager::Battery(const void *h, int *battery) {
    ZEL_FIND(h);
    *battery = probe->Battery.load(std::memory_order_relaxed);
    return probe->ProbeStatus();
}

int TProbeManager::InitiateReadTemperature(const void *h) {
    ZEL_FIND(h);
    ZEL_GATE;
    gate.StartUnattended(OpReadTemperature);
    return Status::Ok;
}

int TProbeManager::ReadTemperatureSynchronous(const void *h, int *temperature) {
    ZEL_FIND(h);
    ZEL_GATE;
    const StatusCode s = RunAndWait(probe, OpReadTemperature);
    *temperature = s == Status::Ok ? probe->Temperature.load(std::memory_order_relaxed) : 0;
    return s;
}

int TProbeManager::TemperatureC(const void *h, int *temperature) {
    ZEL_FIND(h);
    *temperature = probe->Temperature.load(std::memory_order_relaxed);
    return probe->ProbeStatus();
}

int TProbeManager::AnalogConverter(const void *h, int *x, int *y, int *z) {
    ZEL_FIND(h);
    probe->AnalogConverter(x, y, z);
    return probe->ProbeStatus();
}

int TProbeManager::Gain(const void *h, int *x, int *y, int *z) {
    ZEL_FIND(h);
    probe->Gain(x, y, z);
    return probe->ProbeStatus();
}

int TProbeManager::CalculateField(const void *h, int reading, int gain, int axis, float *field) {
    ZEL_FIND(h);
    return probe->CalculateField(reading, gain, axis, field);
}

int TProbeManager::SupplyVoltage(const void *h, float *value) {
    ZEL_FIND(h);
    return probe->SupplyVoltage(value);
}

int TProbeManager::LaserCurrent(const void *h, float *value) {
    ZEL_FIND(h);
    return probe->LaserCurrent(value);
}

int TProbeManager::LaserTemperature(const void *h, float *value) {
    ZEL_FIND(h);
    return probe->LaserTemperature(value);
}

int TProbeManager::StoredText(const void *h, const TSharedText TProbeBase::*member, char *buffer, int length) {
    ZEL_FIND(h);
    WriteText((probe->*member).Get(), buffer, length);
    return Status::Ok;
}

int TProbeManager::Model(const void *h, char *buffer, int length) {
    return StoredText(h, &TProbeBase::Model, buffer, length);
}
int TProbeManager::SerialNumber(const void *h, char *buffer, int length) {
    return StoredText(h, &TProbeBase::SerialNumber, buffer, length);
}
int TProbeManager::CalibrationDate(const void *h, char *buffer, int length) {
    return StoredText(h, &TProbeBase::CalibrationDate, buffer, length);
}
int TProbeManager::Firmware(const void *h, char *buffer, int length) {
    return StoredText(h, &TProbeBase::Firmware, buffer, length);
}
int TProbeManager::GetUnitsString(const void *h, char *buffer, int length) {
    return StoredText(h, &TProbeBase::UnitsText, buffer, length);
}

int TProbeManager::ProbeName(const void *h, char *buffer, int length) {
    ZEL_FIND(h);
    const char *name = probe->GetProbeName();
    WriteText(name ? name : "", buffer, length);
    return Status::Ok;
}

int TProbeManager::GetProbeResponses(const void *h, char *buffer, int length) {
    ZEL_FIND(h);
    WriteText(probe->ResponseLog.Get(), buffer, length);
    return probe->ProbeStatus();
}

int TProbeManager::SetRange(const void *h, int range) {
    ZEL_FIND(h);
    ZEL_GATE;
    return RunAndWait(probe, OpSetRange, range);
}

int TProbeManager::SetUnits(const void *h, int units) {
    ZEL_FIND(h);
    ZEL_GATE;
    return RunAndWait(probe, OpSetUnits, units);
}

int TProbeManager::QueryRange(const void *h, int *x, int *y, int *z, int *autoRange) {
    ZEL_FIND(h);
    ZEL_GATE_LOOK;
    return probe->QueryRange(x, y, z, autoRange);
}

int TProbeManager::GetChoices(const void *h, int setting, int *current, char *buffer, int length) {
    ZEL_FIND(h);
    ZEL_GATE;
    std::vector<TProbeBase::Choice> choices;
    int inForce = -1;
    probe->Choices(setting, choices, inForce);
    std::string text;
    for (const TProbeBase::Choice &c : choices) text += std::to_string(c.Code) + "\t" + c.Name + "\n";
    WriteText(text, buffer, length);
    *current = inForce;
    return Status::Ok;
}

int TProbeManager::ZeroProbe(const void *h) {
    ZEL_FIND(h);
    return probe->ZeroProbe();
}

int TProbeManager::AxisEnable(const void *h, int axes) {
    ZEL_FIND(h);
    return probe->AxisEnable(axes);
}

int TProbeManager::AxisEnableStatus(const void *h, int *axes) {
    ZEL_FIND(h);
    ZEL_GATE_LOOK;
    return probe->AxisEnableStatus(axes);
}

int TProbeManager::FindPeakedAxis(const void *h, int *axis) {
    ZEL_FIND(h);
    return probe->FindPeakedAxis(axis);
}

StatusCode TProbeManager::RunCoefficientOperation(TProbeBase *probe, int operation, const char *fileName) {
    std::string text;
    const StatusCode read = probe->ReadCoefficientFile(fileName, text);
    if (read != Status::Ok) return read;
    probe->StartClaimedWithText(operation, text, TProbeBase::Opener::Caller);
    probe->WaitForOperation();
    return probe->ProbeStatus();
}

int TProbeManager::WriteCoefficientsToProbe(const void *h, const char *fileName) {
    ZEL_FIND(h);
    ZEL_GATE;
    return RunCoefficientOperation(probe, OpWriteCoefficients, fileName);
}

int TProbeManager::AreCoefficientsLoadedCorrectly(const void *h, const char *fileName) {
    ZEL_FIND(h);
    ZEL_GATE;
    return RunCoefficientOperation(probe, OpCheckCoefficients, fileName);
}

int TProbeManager::UseFileCoefficients(const void *h, const char *fileName) {
    ZEL_FIND(h);
    ZEL_GATE_LOOK;
    std::string text;
    const StatusCode read = probe->ReadCoefficientFile(fileName, text);
    if (read != Status::Ok) return read;
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back(0);
    return probe->UseFileCoefficients(buffer.data(), static_cast<int>(text.size()));
}

int TProbeManager::LoadCorrectionFactors(const void *h, const CorrectionDataStruct *rows, int count) {
    ZEL_FIND(h);
    ZEL_GATE_LOOK;
    return probe->LoadCorrectionFactors(rows, count);
}

int TProbeManager::CorrectionFrequency(const void *h, float frequency) {
    ZEL_FIND(h);
    ZEL_GATE_LOOK;
    return probe->CorrectionFrequency(frequency);
}

int TProbeManager::WriteString(const void *h, const char *text) {
    ZEL_FIND(h);
    probe->WriteString(std::string(text));
    return Status::Ok;
}

int TProbeManager::ReadString(const void *h, char *buffer, int length) {
    ZEL_FIND(h);
    std::string reply;
    const StatusCode s = probe->ReadString(reply);
    WriteText(reply, buffer, length);
    return s;
}

int TProbeManager::ReadStringSynchronous(const void *h, char *buffer, int length, int timeout) {
    ZEL_FIND(h);
    ZEL_GATE;
    const StatusCode s = RunAndWait(probe, OpReadString, timeout);
    if (s == Status::Ok) WriteText(probe->GetLastResponse(), buffer, length);
    return s;
}

int TProbeManager::LastProbeResponse(const void *h, char *buffer, int length) {
    ZEL_FIND(h);
    ZEL_GATE_LOOK;
    WriteText(probe->GetLastResponse(), buffer, length);
    return Status::Ok;
}
