// The exported functions and what the library does at unload.
#include "ZELProbe.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "TErrorDetail.h"
#include "TErrorHandler.h"
#include "TExposureDecision.h"
#include "TExposureRegistry.h"
#include "TExposureUnits.h"
#include "TORBSerial.h"
#include "TProbeManager.h"
#include "TReferenceLevels.h"
#include "TSerialProbesSCommand.h"
#include "TTrace.h"
#include "TWCCriticalSection.h"
#include "platform/Library.h"
#include "platform/Thread.h"

namespace {
// Created by the first ZEL_CreateProbe, which several host threads may call
// at once; every export reads the pointer.
std::atomic<TErrorHandler *> ErrorHandler{nullptr};
std::atomic<TProbeManager *> ManagerInstance{nullptr};

TProbeManager *ManagerOrNull() {
    return ManagerInstance.load(std::memory_order_acquire);
}

TProbeManager *EnsureManager() {
    static TWCCriticalSection *creation = new TWCCriticalSection;
    TWCSectionGuard guard(*creation);
    TProbeManager *manager = ManagerOrNull();
    if (!manager) {
        if (!ErrorHandler.load()) ErrorHandler.store(new TErrorHandler);
        manager = new TProbeManager(ErrorHandler.load());
        ManagerInstance.store(manager, std::memory_order_release);
    }
    return manager;
}

constexpr int Invalid = Status::InvalidParameter;

// No exception may cross an export: a serial failure keeps its own code, any
// other becomes the engine's internal error.
template <class F>
int Guarded(F body) {
    try {
        return body();
    } catch (const PSFlags &failure) {
        return failure.Code;
    } catch (...) {
        return Status::ThreadError;
    }
}

bool BadBuffer(const char *buffer, int length) {
    return buffer == nullptr || length < 1;
}

bool ExposureQuantityOf(int code, ExposureQuantity &quantity) {
    if (code < 1 || code > 3) return false;
    quantity = static_cast<ExposureQuantity>(code);
    return true;
}

bool FindLevel(const char *standard, int quantityCode, double hertz, TReferenceLevel &level) {
    ExposureQuantity quantity;
    std::string error;
    return standard && ExposureQuantityOf(quantityCode, quantity) &&
           TReferenceLevels::Builtin().Find(standard, quantity, hertz, level, error);
}

bool FindLevelOver(const char *standard, int quantityCode, double low, double high, TReferenceLevel &level, double &at,
                   double &windowAt) {
    ExposureQuantity quantity;
    std::string error;
    return standard && ExposureQuantityOf(quantityCode, quantity) &&
           TReferenceLevels::Builtin().FindOver(standard, quantity, low, high, level, at, windowAt, error);
}

// Two texts by the text-output rule, either skipped with a null buffer and length 0.
bool BadPair(const char *a, int aLength, const char *b, int bLength) {
    return (a && aLength < 1) || (b && bLength < 1) || (!a && aLength != 0) || (!b && bLength != 0);
}

const double NaN = std::numeric_limits<double>::quiet_NaN();
}  // namespace

void LibraryUnload(bool processTerminating) {
    if (processTerminating) Platform::SetProcessTerminating();
    try {
        delete ManagerInstance.exchange(nullptr);
    } catch (...) {
    }
    delete ErrorHandler.exchange(nullptr);
    TExposureRegistry::DestroyAll();
    TTrace::Stop();
    DestroyPortLock();
}

// Every probe-addressed export: 8 before the first creation, 11 for a bad
// argument, then the manager method. A failure leaves its detail for
// ZELX_LastErrorDetail.
#define ZEL_MANAGED(bad, call)                                  \
    TErrorDetail::Begin();                                      \
    return TErrorDetail::End(__func__, [&]() -> int {           \
        TProbeManager *manager = ManagerOrNull();               \
        if (!manager) return Status::NoManager;                 \
        if (bad) return Invalid;                                \
        return Guarded([&]() -> int { return manager->call; }); \
    }())
// The exports that hand back a stored status: it tells of an earlier
// operation, not of this call, so the thread's detail stays as it was.
#define ZEL_STORED(bad, call)                 \
    TProbeManager *manager = ManagerOrNull(); \
    if (!manager) return Status::NoManager;   \
    if (bad) return Invalid;                  \
    return Guarded([&]() -> int { return manager->call; })

extern "C" {

ZEL_API int ZEL_CALL ZEL_Version(char *buffer, int length) {
    if (BadBuffer(buffer, length)) return Invalid;
    TProbeManager::WriteText("1.3.3", buffer, length);
    return Status::Ok;
}

ZEL_API int ZEL_CALL ZEL_GetErrorDescription(int code, char *buffer, int length) {
    if (BadBuffer(buffer, length)) return Invalid;
    return Guarded([&]() -> int {
        std::string text;
        TErrorHandler::GetErrorDescription(code, text);
        TProbeManager::WriteText(text, buffer, length);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZEL_CreateProbe(const char *name, ProbeHandle *handle, const char *connection,
                                     const char *modelLabel) {
    TErrorDetail::Begin();
    const int s = Guarded([&]() -> int {
        TProbeManager *manager = EnsureManager();
        if (!name || !handle || !connection || !modelLabel) return Invalid;
        TProbeBase *created = nullptr;
        const StatusCode s = manager->CreateAndInitialize(name, created, connection, modelLabel);
        if (created) *handle = created;
        return s;
    });
    if (s == Status::Ok || !connection || !modelLabel) return TErrorDetail::End(__func__, s);
    return TErrorDetail::End(__func__, s, std::string(modelLabel) + " on " + connection);
}

ZEL_API int ZEL_CALL ZEL_RemoveProbe(ProbeHandle handle) {
    TProbeManager *manager = ManagerOrNull();
    if (!manager) return Status::NoManager;
    return Guarded([&]() -> int { return manager->RemoveProbe(handle) == Status::Ok ? 0 : Status::NoManager; });
}

ZEL_API ProbeHandle ZEL_CALL ZEL_FindProbeHandleGivenName(const char *name) {
    TProbeManager *manager = ManagerOrNull();
    if (!manager || !name) return nullptr;
    return manager->FindProbeHandleGivenName(name);
}

ZEL_API int ZEL_CALL ZEL_IsOperationComplete(ProbeHandle h) {
    ZEL_STORED(false, IsOperationComplete(h));
}
ZEL_API int ZEL_CALL ZEL_ProbeStatus(ProbeHandle h) {
    ZEL_STORED(false, ProbeStatus(h));
}

ZEL_API int ZEL_CALL ZEL_InitiateReadField(ProbeHandle h) {
    ZEL_MANAGED(false, InitiateReadField(h));
}
ZEL_API int ZEL_CALL ZEL_ReadFieldSynchronous(ProbeHandle h, float *x, float *y, float *z, float *c) {
    ZEL_MANAGED(!x || !y || !z || !c, ReadFieldSynchronous(h, x, y, z, c));
}
ZEL_API int ZEL_CALL ZEL_Field(ProbeHandle h, float *x, float *y, float *z, float *c) {
    ZEL_STORED(!x || !y || !z || !c, Field(h, x, y, z, c));
}
ZEL_API int ZEL_CALL ZEL_CombinedField(ProbeHandle h, float *c) {
    ZEL_STORED(!c, CombinedField(h, c));
}
ZEL_API int ZEL_CALL ZEL_InitiateReadBattery(ProbeHandle h) {
    ZEL_MANAGED(false, InitiateReadBattery(h));
}
ZEL_API int ZEL_CALL ZEL_ReadBatterySynchronous(ProbeHandle h, int *b) {
    ZEL_MANAGED(!b, ReadBatterySynchronous(h, b));
}
ZEL_API int ZEL_CALL ZEL_Battery(ProbeHandle h, int *b) {
    ZEL_STORED(!b, Battery(h, b));
}
ZEL_API int ZEL_CALL ZEL_InitiateReadTemperature(ProbeHandle h) {
    ZEL_MANAGED(false, InitiateReadTemperature(h));
}
ZEL_API int ZEL_CALL ZEL_ReadTemperatureSynchronous(ProbeHandle h, int *t) {
    ZEL_MANAGED(!t, ReadTemperatureSynchronous(h, t));
}
ZEL_API int ZEL_CALL ZEL_TemperatureC(ProbeHandle h, int *t) {
    ZEL_STORED(!t, TemperatureC(h, t));
}
ZEL_API int ZEL_CALL ZEL_AnalogConverter(ProbeHandle h, int *x, int *y, int *z) {
    ZEL_STORED(!x || !y || !z, AnalogConverter(h, x, y, z));
}
ZEL_API int ZEL_CALL ZEL_Gain(ProbeHandle h, int *x, int *y, int *z) {
    ZEL_STORED(!x || !y || !z, Gain(h, x, y, z));
}
ZEL_API int ZEL_CALL ZEL_CalculateField(ProbeHandle h, int reading, int gain, int axis, float *field) {
    ZEL_MANAGED(!field, CalculateField(h, reading, gain, axis, field));
}
ZEL_API int ZEL_CALL ZEL_SupplyVoltage(ProbeHandle h, float *v) {
    ZEL_MANAGED(!v, SupplyVoltage(h, v));
}
ZEL_API int ZEL_CALL ZEL_LaserCurrent(ProbeHandle h, float *v) {
    ZEL_MANAGED(!v, LaserCurrent(h, v));
}
ZEL_API int ZEL_CALL ZEL_LaserTemperature(ProbeHandle h, float *v) {
    ZEL_MANAGED(!v, LaserTemperature(h, v));
}

ZEL_API int ZEL_CALL ZEL_Model(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), Model(h, b, n));
}
ZEL_API int ZEL_CALL ZEL_SerialNumber(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), SerialNumber(h, b, n));
}
ZEL_API int ZEL_CALL ZEL_CalibrationDate(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), CalibrationDate(h, b, n));
}
ZEL_API int ZEL_CALL ZEL_Firmware(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), Firmware(h, b, n));
}
ZEL_API int ZEL_CALL ZEL_ProbeName(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), ProbeName(h, b, n));
}
ZEL_API int ZEL_CALL ZEL_GetUnitsString(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), GetUnitsString(h, b, n));
}
ZEL_API int ZEL_CALL ZEL_GetProbeResponses(ProbeHandle h, char *b, int n) {
    ZEL_STORED(BadBuffer(b, n), GetProbeResponses(h, b, n));
}

ZEL_API int ZEL_CALL ZEL_SetRange(ProbeHandle h, int range) {
    ZEL_MANAGED(false, SetRange(h, range));
}
ZEL_API int ZEL_CALL ZEL_SetUnits(ProbeHandle h, int units) {
    ZEL_MANAGED(false, SetUnits(h, units));
}
ZEL_API int ZEL_CALL ZEL_QueryRange(ProbeHandle h, int *x, int *y, int *z, int *a) {
    ZEL_MANAGED(!x || !y || !z || !a, QueryRange(h, x, y, z, a));
}
ZEL_API int ZEL_CALL ZEL_ZeroProbe(ProbeHandle h) {
    ZEL_MANAGED(false, ZeroProbe(h));
}
ZEL_API int ZEL_CALL ZEL_AxisEnable(ProbeHandle h, int axes) {
    ZEL_MANAGED(axes < 0 || axes > 7, AxisEnable(h, axes));
}
ZEL_API int ZEL_CALL ZEL_AxisEnableStatus(ProbeHandle h, int *axes) {
    ZEL_MANAGED(!axes, AxisEnableStatus(h, axes));
}
ZEL_API int ZEL_CALL ZEL_FindPeakedAxis(ProbeHandle h, int *axis) {
    ZEL_MANAGED(!axis, FindPeakedAxis(h, axis));
}

ZEL_API int ZEL_CALL ZEL_WriteCoefficientsToProbe(ProbeHandle h, const char *file) {
    ZEL_MANAGED(!file, WriteCoefficientsToProbe(h, file));
}
ZEL_API int ZEL_CALL ZEL_AreCoefficientsLoadedCorrectly(ProbeHandle h, const char *file) {
    ZEL_MANAGED(!file, AreCoefficientsLoadedCorrectly(h, file));
}
ZEL_API int ZEL_CALL ZEL_UseFileCoefficients(ProbeHandle h, const char *file) {
    ZEL_MANAGED(!file, UseFileCoefficients(h, file));
}

ZEL_API int ZEL_CALL ZEL_LoadCorrectionFactors(ProbeHandle h, const ZEL_CorrectionDataStruct *rows, int count) {
    ZEL_MANAGED(!rows && count > 0, LoadCorrectionFactors(h, rows, count));
}
ZEL_API int ZEL_CALL ZEL_CorrectionFrequency(ProbeHandle h, float frequency) {
    ZEL_MANAGED(false, CorrectionFrequency(h, frequency));
}

ZEL_API int ZEL_CALL ZEL_WriteString(ProbeHandle h, const char *text) {
    ZEL_MANAGED(!text, WriteString(h, text));
}
ZEL_API int ZEL_CALL ZEL_ReadString(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), ReadString(h, b, n));
}
ZEL_API int ZEL_CALL ZEL_ReadStringSynchronous(ProbeHandle h, char *b, int n, int timeout) {
    ZEL_MANAGED(BadBuffer(b, n), ReadStringSynchronous(h, b, n, timeout));
}
ZEL_API int ZEL_CALL ZEL_LastProbeResponse(ProbeHandle h, char *b, int n) {
    ZEL_MANAGED(BadBuffer(b, n), LastProbeResponse(h, b, n));
}

ZEL_API int ZEL_CALL ZELX_SetPromptHandler(ZELX_PromptHandler handler) {
    TSerialProbesSCommand::SetPrompt(handler);
    return Status::Ok;
}

ZEL_API int ZEL_CALL ZELX_SetTrace(const char *path) {
    return TTrace::Start(path) ? Status::Ok : Status::CannotOpenFile;
}

ZEL_API int ZEL_CALL ZELX_SetPortLockScope(int scope) {
    if (scope != PortLockScopeProcess && scope != PortLockScopePort) return Invalid;
    // A simulated probe has no port but is a probe all the same.
    TProbeManager *manager = ManagerOrNull();
    if (manager && manager->Count() != 0) return Status::Busy;
    return SetPortLockScope(scope);
}

ZEL_API int ZEL_CALL ZELX_GetChoices(ProbeHandle h, int setting, int *current, char *b, int n) {
    ZEL_MANAGED(!current || BadBuffer(b, n) || (setting != ZELX_CHOICES_RANGE && setting != ZELX_CHOICES_UNITS),
                GetChoices(h, setting, current, b, n));
}

ZEL_API int ZEL_CALL ZELX_LastErrorDetail(char *buffer, int length) {
    if (BadBuffer(buffer, length)) return Invalid;
    return Guarded([&]() -> int {
        TProbeManager::WriteText(TErrorDetail::Last(), buffer, length);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_GetPortLockScope(int *scope) {
    if (!scope) return Invalid;
    *scope = GetPortLockScope();
    return Status::Ok;
}

ZEL_API int ZEL_CALL ZELX_ExposureStandard(int index, char *id, int idLength, char *title, int titleLength) {
    const std::vector<TExposureStandard> &all = TReferenceLevels::Builtin().Standards();
    if (index < 0 || static_cast<std::size_t>(index) >= all.size()) return Invalid;
    if ((id && idLength < 1) || (title && titleLength < 1) || (!id && idLength != 0) || (!title && titleLength != 0))
        return Invalid;
    return Guarded([&]() -> int {
        if (id) TProbeManager::WriteText(all[index].Id, id, idLength);
        if (title) TProbeManager::WriteText(all[index].Title, title, titleLength);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureParseFrequency(const char *text, double *hertz) {
    if (!text || !hertz) return Invalid;
    return Guarded([&]() -> int {
        std::string error;
        return TExposureUnits::ParseFrequency(text, *hertz, error) ? Status::Ok : Invalid;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureUnits(const char *units, int *quantity, double *toSI) {
    if (!units || !quantity || !toSI) return Invalid;
    return Guarded([&]() -> int {
        ExposureQuantity q;
        double scale = 0;
        std::string error;
        if (!TExposureUnits::Quantity(units, q, scale, error)) return Invalid;
        *quantity = static_cast<int>(q);
        *toSI = scale;
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureReferenceLevel(const char *standard, int quantity, double hertz, double *level,
                                                 double *averagingSeconds, int *planeWave) {
    if (!level || !averagingSeconds || !planeWave) return Invalid;
    return Guarded([&]() -> int {
        TReferenceLevel found;
        if (!FindLevel(standard, quantity, hertz, found)) return Invalid;
        *level = found.Value;
        *averagingSeconds = found.AveragingSeconds;
        *planeWave = found.PlaneWave ? 1 : 0;
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureSource(const char *standard, int quantity, double hertz, char *buffer, int length) {
    if (BadBuffer(buffer, length)) return Invalid;
    return Guarded([&]() -> int {
        TReferenceLevel found;
        if (!FindLevel(standard, quantity, hertz, found)) return Invalid;
        std::string text = found.Source + "; band " + found.Band;
        if (found.PlaneWave) text += std::string("; plane-wave equivalent of ") + TExposureUnits::Symbol(found.From);
        TProbeManager::WriteText(text, buffer, length);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureExplain(const char *standard, const char *units, const char *frequency, char *buffer,
                                          int length) {
    if (BadBuffer(buffer, length)) return Invalid;
    return Guarded([&]() -> int {
        std::string error;
        ExposureQuantity quantity = ExposureQuantity::E;
        double toSI = 0, hertz = 0;
        double high = 0;
        bool fine = !units || TExposureUnits::Quantity(units, quantity, toSI, error);
        if (fine && frequency) fine = TExposureUnits::ParseFrequencyRange(frequency, hertz, high, error);
        if (fine && standard) {
            const TReferenceLevels &table = TReferenceLevels::Builtin();
            TReferenceLevel level;
            if (!table.FindStandard(standard)) {
                fine = table.Find(standard, quantity, 1e9, level, error);
            } else if (frequency && high == hertz) {
                fine = table.Find(standard, quantity, hertz, level, error);
            } else if (frequency) {
                double at = 0, windowAt = 0;
                fine = table.FindOver(standard, quantity, hertz, high, level, at, windowAt, error);
            }
        }
        TProbeManager::WriteText(fine ? std::string() : error, buffer, length);
        return fine ? Status::Ok : Invalid;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureCreate(int quantity, double reference, double windowSeconds,
                                         ZELX_Exposure *exposure) {
    ExposureQuantity q;
    if (!exposure || !ExposureQuantityOf(quantity, q) || !std::isfinite(reference) || reference < 0 ||
        !std::isfinite(windowSeconds) || windowSeconds <= 0)
        return Invalid;
    return Guarded([&]() -> int {
        *exposure = TExposureRegistry::Create(q, reference, windowSeconds);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureAdd(ZELX_Exposure exposure, double seconds, double value, int valid) {
    return Guarded([&]() -> int {
        bool added = false;
        if (!TExposureRegistry::With(exposure,
                                     [&](TExposureAssessment &a) { added = a.Add(seconds, value, valid != 0); }))
            return Invalid;
        return added ? Status::Ok : Invalid;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureAverage(ZELX_Exposure exposure, double seconds, double *average, double *coverage,
                                          double *percent, double *ratio) {
    if (!average || !coverage || !percent || !ratio) return Invalid;
    return Guarded([&]() -> int {
        bool answered = false;
        if (!TExposureRegistry::With(exposure, [&](TExposureAssessment &a) {
                double mean = 0, share = 0;
                if (a.Average(seconds, mean, share)) {
                    *average = mean;
                    *coverage = share;
                    *percent = a.Percent(mean);
                    *ratio = a.Ratio(mean);
                    answered = true;
                } else if (a.Accepts(seconds)) {
                    // Nothing covers the window (the time itself was fine).
                    *average = *percent = *ratio = NaN;
                    *coverage = 0;
                    answered = true;
                }
            }))
            return Invalid;
        return answered ? Status::Ok : Invalid;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureMaximum(ZELX_Exposure exposure, double *maxInstant, double *maxInstantAt,
                                          double *maxAverage, double *maxAverageAt, double *maxAverageCoverage) {
    if (!maxInstant || !maxInstantAt || !maxAverage || !maxAverageAt || !maxAverageCoverage) return Invalid;
    return Guarded([&]() -> int {
        return TExposureRegistry::With(exposure,
                                       [&](TExposureAssessment &a) {
                                           const TExposureSummary &s = a.Summary();
                                           *maxInstant = s.MaxInstant;
                                           *maxInstantAt = s.MaxInstantAt;
                                           *maxAverage = s.MaxAverage;
                                           *maxAverageAt = s.MaxAverageAt;
                                           *maxAverageCoverage = s.MaxAverageCoverage;
                                       })
                   ? Status::Ok
                   : Invalid;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposurePercent(ZELX_Exposure exposure, double value, double *percent, double *ratio) {
    if (!percent || !ratio) return Invalid;
    return Guarded([&]() -> int {
        return TExposureRegistry::With(exposure,
                                       [&](TExposureAssessment &a) {
                                           *percent = a.Percent(value);
                                           *ratio = a.Ratio(value);
                                       })
                   ? Status::Ok
                   : Invalid;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureTotals(ZELX_Exposure exposure, int *readings, int *gaps, double *timeAbove,
                                         double *covered) {
    if (!readings || !gaps || !timeAbove || !covered) return Invalid;
    return Guarded([&]() -> int {
        return TExposureRegistry::With(exposure,
                                       [&](TExposureAssessment &a) {
                                           const TExposureSummary &s = a.Summary();
                                           *readings = static_cast<int>(s.Readings);
                                           *gaps = static_cast<int>(s.Gaps);
                                           *timeAbove = s.TimeAbove;
                                           *covered = s.Covered;
                                       })
                   ? Status::Ok
                   : Invalid;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureDestroy(ZELX_Exposure exposure) {
    return Guarded([&]() -> int { return TExposureRegistry::Destroy(exposure) ? Status::Ok : Invalid; });
}

ZEL_API int ZEL_CALL ZELX_ExposureSpatialAverage(int quantity, const double *values, int count, double *average) {
    ExposureQuantity q;
    if (!values || !average || count < 1 || !ExposureQuantityOf(quantity, q)) return Invalid;
    return Guarded([&]() -> int {
        std::vector<double> points(values, values + count);
        for (double v : points)
            if (!std::isfinite(v)) return Invalid;
        *average = TExposureAssessment::SpatialAverage(q, points);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureParseFrequencyRange(const char *text, double *lowHertz, double *highHertz) {
    if (!text || !lowHertz || !highHertz) return Invalid;
    return Guarded([&]() -> int {
        double low = 0, high = 0;
        std::string error;
        if (!TExposureUnits::ParseFrequencyRange(text, low, high, error)) return Invalid;
        *lowHertz = low;
        *highHertz = high;
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureReferenceLevelOver(const char *standard, int quantity, double lowHertz,
                                                     double highHertz, double *level, double *averagingSeconds,
                                                     int *planeWave, double *atHertz) {
    if (!level || !averagingSeconds || !planeWave || !atHertz) return Invalid;
    return Guarded([&]() -> int {
        TReferenceLevel found;
        double at = 0, windowAt = 0;
        if (!FindLevelOver(standard, quantity, lowHertz, highHertz, found, at, windowAt)) return Invalid;
        *level = found.Value;
        *averagingSeconds = found.AveragingSeconds;
        *planeWave = found.PlaneWave ? 1 : 0;
        *atHertz = at;
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureSourceOver(const char *standard, int quantity, double lowHertz, double highHertz,
                                             char *buffer, int length) {
    if (BadBuffer(buffer, length)) return Invalid;
    return Guarded([&]() -> int {
        TReferenceLevel found;
        double at = 0, windowAt = 0;
        if (!FindLevelOver(standard, quantity, lowHertz, highHertz, found, at, windowAt)) return Invalid;
        std::string text = found.Source + "; band " + found.Band;
        if (found.PlaneWave) text += std::string("; plane-wave equivalent of ") + TExposureUnits::Symbol(found.From);
        if (lowHertz != highHertz) {
            text += "; lowest over " + TExposureUnits::FormatFrequency(lowHertz) + " to " +
                    TExposureUnits::FormatFrequency(highHertz) + " at " + TExposureUnits::FormatFrequency(at);
            if (windowAt != at) text += "; shortest averaging time at " + TExposureUnits::FormatFrequency(windowAt);
        }
        TProbeManager::WriteText(text, buffer, length);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureParseUncertainty(const char *text, double *decibels, double *percent) {
    if (!text || !decibels) return Invalid;
    return Guarded([&]() -> int {
        double db = 0, given = 0;
        std::string error;
        if (!TExposureDecision::ParseUncertainty(text, db, given, error)) return Invalid;
        *decibels = db;
        if (percent) *percent = given;
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureRule(int rule, char *id, int idLength, char *title, int titleLength) {
    if (rule < ZELX_DECISION_SIMPLE || rule > ZELX_DECISION_NON_BINARY || BadPair(id, idLength, title, titleLength))
        return Invalid;
    return Guarded([&]() -> int {
        const DecisionRule r = static_cast<DecisionRule>(rule);
        if (id) TProbeManager::WriteText(TExposureDecision::RuleId(r), id, idLength);
        if (title) TProbeManager::WriteText(TExposureDecision::RuleTitle(r), title, titleLength);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureStatement(int statement, char *words, int wordsLength, char *guidance,
                                            int guidanceLength) {
    if (statement < ZELX_STATEMENT_WITHIN || statement > ZELX_STATEMENT_NOT_DECIDED ||
        BadPair(words, wordsLength, guidance, guidanceLength))
        return Invalid;
    return Guarded([&]() -> int {
        const DecisionStatement s = static_cast<DecisionStatement>(statement);
        if (words) TProbeManager::WriteText(TExposureDecision::Words(s), words, wordsLength);
        if (guidance) TProbeManager::WriteText(TExposureDecision::GuidanceTerm(s), guidance, guidanceLength);
        return Status::Ok;
    });
}

ZEL_API int ZEL_CALL ZELX_ExposureDecide(int quantity, double value, double limit, double decibels, int rule,
                                         int *statement, double *lower, double *upper) {
    if (!statement || !lower || !upper || quantity < ZELX_EXPOSURE_E || quantity > ZELX_EXPOSURE_RATIO ||
        rule < ZELX_DECISION_SIMPLE || rule > ZELX_DECISION_NON_BINARY || !std::isfinite(limit) || limit <= 0 ||
        !std::isfinite(decibels) || decibels < 0 || std::isinf(value))
        return Invalid;
    return Guarded([&]() -> int {
        const bool power = quantity == ZELX_EXPOSURE_S || quantity == ZELX_EXPOSURE_RATIO;
        const TDecision d = TExposureDecision::Decide(power, value, limit, decibels, static_cast<DecisionRule>(rule));
        *statement = static_cast<int>(d.Statement);
        *lower = d.Lower;
        *upper = d.Upper;
        return Status::Ok;
    });
}

}  // extern "C"
