// The registry of live probes and the one way from a handle to a probe.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "TProbeBase.h"
#include "TErrorHandler.h"
#include "TWCCriticalSection.h"

class TProbeManager {
public:
    explicit TProbeManager(TErrorHandler *errorHandler);
    ~TProbeManager();
    TProbeManager(const TProbeManager &) = delete;
    TProbeManager &operator=(const TProbeManager &) = delete;

    // Label table, in matching order; FamilyCode of the label or 0.
    static int FamilyOfLabel(const char *modelLabel);
    struct LabelEntry {
        const char *Label;
        int Family;
    };
    static const std::vector<LabelEntry> &Labels();
    // The probe class of a FamilyCode 1..21, or null.
    static std::unique_ptr<TProbeBase> ConstructFamily(int familyCode, uint8_t variant);

    // The text-output rule of every export that fills a host buffer.
    static void WriteText(const std::string &text, char *buffer, int length);

    TProbeBase *FindProbe(const void *handle) const;
    TProbeBase *FindProbeHandleGivenName(const char *name) const;
    StatusCode RemoveProbe(const void *handle);
    std::size_t Count() const;
    // Registers a constructed probe (the factory's last step).
    TProbeBase *Register(std::unique_ptr<TProbeBase> probe);

    StatusCode CreateProbe(const char *name, TProbeBase *&handle, const char *connection, const char *modelLabel,
                           uint8_t variant);
    StatusCode CreateFamilyProbe(const char *name, TProbeBase *&handle, const char *connection, int familyCode,
                                 uint8_t variant);
    // The whole creation sequence of ZEL_CreateProbe, detection included.
    StatusCode CreateAndInitialize(const char *name, TProbeBase *&handle, const char *connection,
                                   const char *modelLabel);
    StatusCode InitializeProbe(const void *handle);
    uint8_t GetDetectedFamily(const void *handle, uint8_t *variant);

    int IsOperationComplete(const void *h);
    int ProbeStatus(const void *h);
    int InitiateReadField(const void *h);
    int ReadFieldSynchronous(const void *h, float *x, float *y, float *z, float *combined);
    int Field(const void *h, float *x, float *y, float *z, float *combined);
    int CombinedField(const void *h, float *combined);
    int InitiateReadBattery(const void *h);
    int ReadBatterySynchronous(const void *h, int *battery);
    int Battery(const void *h, int *battery);
    int InitiateReadTemperature(const void *h);
    int ReadTemperatureSynchronous(const void *h, int *temperature);
    int TemperatureC(const void *h, int *temperature);
    int AnalogConverter(const void *h, int *x, int *y, int *z);
    int Gain(const void *h, int *x, int *y, int *z);
    int CalculateField(const void *h, int reading, int gain, int axis, float *field);
    int SupplyVoltage(const void *h, float *value);
    int LaserCurrent(const void *h, float *value);
    int LaserTemperature(const void *h, float *value);

    int Model(const void *h, char *buffer, int length);
    int SerialNumber(const void *h, char *buffer, int length);
    int CalibrationDate(const void *h, char *buffer, int length);
    int Firmware(const void *h, char *buffer, int length);
    int ProbeName(const void *h, char *buffer, int length);
    int GetUnitsString(const void *h, char *buffer, int length);
    int GetProbeResponses(const void *h, char *buffer, int length);

    int SetRange(const void *h, int range);
    int SetUnits(const void *h, int units);
    int QueryRange(const void *h, int *x, int *y, int *z, int *autoRange);
    int GetChoices(const void *h, int setting, int *current, char *buffer, int length);
    int ZeroProbe(const void *h);
    int AxisEnable(const void *h, int axes);
    int AxisEnableStatus(const void *h, int *axes);
    int FindPeakedAxis(const void *h, int *axis);

    int WriteCoefficientsToProbe(const void *h, const char *fileName);
    int AreCoefficientsLoadedCorrectly(const void *h, const char *fileName);
    int UseFileCoefficients(const void *h, const char *fileName);

    int LoadCorrectionFactors(const void *h, const CorrectionDataStruct *rows, int count);
    int CorrectionFrequency(const void *h, float frequency);

    int WriteString(const void *h, const char *text);
    int ReadString(const void *h, char *buffer, int length);
    int ReadStringSynchronous(const void *h, char *buffer, int length, int timeout);
    int LastProbeResponse(const void *h, char *buffer, int length);

private:
    // Start and wait: the synchronous shape, on a probe whose gate the caller
    // holds. Returns the stored status.
    static StatusCode RunAndWait(TProbeBase *probe, int operation);
    static StatusCode RunAndWait(TProbeBase *probe, int operation, int value);
    static StatusCode RunCoefficientOperation(TProbeBase *probe, int operation, const char *fileName);
    int StoredText(const void *h, const TSharedText TProbeBase::*member, char *buffer, int length);

    // Guards the vector only, so that probes may be created and removed on
    // several threads while others look theirs up; a probe's own lifetime
    // is still the host's to respect.
    mutable TWCCriticalSection RegistryLock;
    std::vector<std::unique_ptr<TProbeBase>> Registry;
    // Kept for the manager's owner; no method of its own reads it yet.
    [[maybe_unused]] TErrorHandler *ErrorHandler;
};
