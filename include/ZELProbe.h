/*
 * ZELProbe: driver library for electromagnetic field probes.
 *
 * One public header for C (C99 and later) and C++ hosts. Every function
 * returns a status code (0 success, 1..33 defined conditions); render any code
 * as text with ZEL_GetErrorDescription.
 *
 * Calling convention: stdcall on 32-bit Windows, the platform default
 * elsewhere. Exports are by plain, undecorated name.
 *
 * Conventions that hold for every function below
 * ----------------------------------------------
 *  - Probe-addressed functions answer 8 ("Probe object does not exist") until
 *    the first ZEL_CreateProbe, then 1 for a handle that names no live probe.
 *  - Arguments the host gets wrong: a null text, a null out-parameter, a null
 *    buffer or a length below 1 answer 11 ("Invalid input parameter") and
 *    nothing is written. This check comes after the test for the manager (8)
 *    and before the handle lookup (1).
 *  - Text outputs (buffer, length): length is the buffer's size in bytes
 *    including the terminating zero. A text shorter than length is copied and
 *    the rest of the buffer is zero-filled; a longer one is cut to length-1
 *    characters. buffer[length-1] is always 0 and all length bytes are
 *    written. A call that fails its lookup or its busy gate writes nothing.
 *  - "Gated" functions refuse with 7 ("Probe Busy") while an operation runs on
 *    the probe and start nothing; the others may run at any time and read
 *    whatever the running operation has stored so far.
 *  - Units texts may hold the byte 0xB2 (superscript two, Windows-1252).
 *
 * Thread safety
 * -------------
 *  Each probe runs at most one operation at a time, on a worker thread of its
 *  own; different probes run in parallel. A probe may be shared by several
 *  threads: the busy gate tests that the probe is idle and marks it busy in
 *  one step, so of calls made at once that start an operation on one probe,
 *  one starts it and the others are refused as on a busy probe (7;
 *  ZEL_InitiateReadField 0, nothing started). A gated call that waits answers
 *  with its own operation's results: the probe stays busy until it has read
 *  them. A gated call that runs in the caller's thread only looks at the
 *  gate, so it may overlap an operation started meanwhile. ZEL_WriteString
 *  and ZEL_ReadString are not gated and use the line even during an
 *  operation. The registry of probes has a lock of its own, so several
 *  threads may create, look up and remove probes at once, also while others
 *  call the library. What stays the host's to keep: do not remove a probe
 *  while another thread still calls the library with its handle, and do not
 *  change a probe's tables (ZEL_UseFileCoefficients, ZEL_LoadCorrectionFactors,
 *  ZEL_CorrectionFrequency) while another thread may start an operation on
 *  it. All other combinations are safe.
 *
 *  Port lock scope (ZELX_SetPortLockScope): in the default scope, 0, every
 *  single write and every single line read (its waiting included) of every
 *  port of the process holds one process-wide lock, so no two ports are ever
 *  written or read at the same time. In scope 1 each open port has a lock of
 *  its own: writes and reads on one port are still serialised exactly as in
 *  scope 0 (each held whole, with the same purges, time-outs and framing),
 *  but probes on different ports exchange in parallel, and a silent line
 *  delays only its own probe. Neither scope makes a command and its reply one
 *  unit. The trace, the stored texts and the prompt handler are safe in both.
 */
#ifndef ZELPROBE_H
#define ZELPROBE_H

#if defined(_WIN32) && !defined(_WIN64)
#define ZEL_CALL __stdcall
#else
#define ZEL_CALL
#endif

#if defined(_WIN32)
#if defined(ZELPROBE_BUILD)
#define ZEL_API __declspec(dllexport)
#else
#define ZEL_API __declspec(dllimport)
#endif
#else
#define ZEL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque, pointer-sized name of a probe. 0 is never a valid handle. */
typedef void *ProbeHandle;

/* One row of frequency-correction data: exactly 16 bytes, four floats. */
typedef struct ZEL_CorrectionDataStruct {
    float Frequency; /* in the host's own unit, used consistently */
    float FactorX;
    float FactorY;
    float FactorZ;
} ZEL_CorrectionDataStruct;

#ifdef __cplusplus
static_assert(sizeof(ZEL_CorrectionDataStruct) == 16, "correction row must be 16 bytes");
#else
typedef char ZEL_CorrectionRowSizeCheck[(sizeof(ZEL_CorrectionDataStruct) == 16) ? 1 : -1];
#endif

/* ---- Library ---------------------------------------------------------- */

/* Writes the version text "1.3.3". Works without any probe. Returns 0, or 11
 * for a null buffer or length < 1. */
ZEL_API int ZEL_CALL ZEL_Version(char *buffer, int length);

/* Writes the description of any code ("OK" for 0, "Error# <code>" and the
 * message otherwise). Works without any probe. Returns 0, or 11 for a null
 * buffer or length < 1. Any number of threads may call it at once. */
ZEL_API int ZEL_CALL ZEL_GetErrorDescription(int code, char *buffer, int length);

/* Creates, connects, names, registers and initialises a probe.
 *  name:       in, any text, copied (matched by ZEL_FindProbeHandleGivenName).
 *  handle:     out, written only on success (and when a detected probe's
 *              initialisation fails: then the probe is registered and the
 *              status is that failure; remove it with ZEL_RemoveProbe).
 *  connection: in, "COMn" / "ASRLn::INSTR" for a serial port, "SIMULATED",
 *              or a GPIB resource (accepted, carries no traffic). A
 *              deployment may lead COMn to a serial device server: the
 *              environment variable ZELPROBE_COMn = "rfc2217://HOST:PORT"
 *              or "socket://HOST:PORT" (HOST a name, IPv4, or [IPv6]),
 *              honoured on every system, looked up before the device; a
 *              malformed or unreachable target fails the open with 3
 *              within 3 s. Without the variable nothing changes.
 *  modelLabel: in, one of the labels ZEL_CreateProbe knows, exact case.
 * Returns 0; 2 unknown label or nothing detected; 3 port cannot be opened;
 * 20 connection text names no known resource; 22 detected model not driven;
 * 11 null argument; or the probe's initialisation status. Blocks for the
 * initialisation (twice for "QV-Any" / "QL-Any"). May run alongside any
 * other call, from any thread (see Thread safety). */
ZEL_API int ZEL_CALL ZEL_CreateProbe(const char *name, ProbeHandle *handle, const char *connection,
                                     const char *modelLabel);

/* Waits until the probe is idle, destroys it and closes its port.
 * Returns 0, or 8 for an unregistered handle or an empty registry. */
ZEL_API int ZEL_CALL ZEL_RemoveProbe(ProbeHandle handle);

/* Returns the handle of the first probe (creation order) whose name equals
 * name exactly (case-sensitive), or 0; 0 also before any creation. */
ZEL_API ProbeHandle ZEL_CALL ZEL_FindProbeHandleGivenName(const char *name);

/* Returns 1 when no operation runs (also for an unregistered handle), 0 while
 * one runs (until a waiting call has read its results); 8 before any
 * creation. */
ZEL_API int ZEL_CALL ZEL_IsOperationComplete(ProbeHandle handle);

/* Returns the status stored by the probe's last operation. Not gated. */
ZEL_API int ZEL_CALL ZEL_ProbeStatus(ProbeHandle handle);

/* ---- Measurements ----------------------------------------------------- */

/* Starts a field reading if the probe is idle; returns 0 also when an
 * operation already runs (nothing more is started). Poll
 * ZEL_IsOperationComplete, then read with ZEL_Field. */
ZEL_API int ZEL_CALL ZEL_InitiateReadField(ProbeHandle handle);

/* Gated. Reads the field and waits. Writes x, y, z, combined (the stored
 * values, whatever the status). Returns the reading's status. */
ZEL_API int ZEL_CALL ZEL_ReadFieldSynchronous(ProbeHandle handle, float *x, float *y, float *z, float *combined);

/* Not gated. Writes the stored field values; returns the stored status. */
ZEL_API int ZEL_CALL ZEL_Field(ProbeHandle handle, float *x, float *y, float *z, float *combined);
ZEL_API int ZEL_CALL ZEL_CombinedField(ProbeHandle handle, float *combined);

/* Gated. Starts a battery reading; returns 0 (7 if busy). */
ZEL_API int ZEL_CALL ZEL_InitiateReadBattery(ProbeHandle handle);
/* Gated. Reads the battery and waits; writes the percentage when the status
 * is 0, else 0. Returns the status. */
ZEL_API int ZEL_CALL ZEL_ReadBatterySynchronous(ProbeHandle handle, int *battery);
/* Not gated. Stored battery percentage; returns the stored status. */
ZEL_API int ZEL_CALL ZEL_Battery(ProbeHandle handle, int *battery);

/* Gated. Starts a temperature reading; returns 0 (7 if busy). */
ZEL_API int ZEL_CALL ZEL_InitiateReadTemperature(ProbeHandle handle);
/* Gated. Reads the temperature (degrees Celsius) and waits; writes it when
 * the status is 0, else 0. Returns the status. */
ZEL_API int ZEL_CALL ZEL_ReadTemperatureSynchronous(ProbeHandle handle, int *temperature);
/* Not gated. Stored temperature; returns the stored status. */
ZEL_API int ZEL_CALL ZEL_TemperatureC(ProbeHandle handle, int *temperature);

/* Not gated. Converter counts / gain settings of the last reading; returns
 * the stored status. */
ZEL_API int ZEL_CALL ZEL_AnalogConverter(ProbeHandle handle, int *x, int *y, int *z);
ZEL_API int ZEL_CALL ZEL_Gain(ProbeHandle handle, int *x, int *y, int *z);

/* Not gated. The field a converter reading at a gain code on axis (1 X,
 * 2 Y, 3 Z) represents. Returns 0, 12 invalid gain code, 11 axis outside
 * 1..3, 28 not offered by the probe. */
ZEL_API int ZEL_CALL ZEL_CalculateField(ProbeHandle handle, int reading, int gain, int axis, float *field);

/* Not gated. Supply voltage (volts), laser current, laser temperature as
 * stored by the last reading. Returns 0. */
ZEL_API int ZEL_CALL ZEL_SupplyVoltage(ProbeHandle handle, float *value);
ZEL_API int ZEL_CALL ZEL_LaserCurrent(ProbeHandle handle, float *value);
ZEL_API int ZEL_CALL ZEL_LaserTemperature(ProbeHandle handle, float *value);

/* ---- Identity and texts (not gated; text-output rule) ------------------ */

/* Each returns 0; ZEL_GetProbeResponses returns the stored status. */
ZEL_API int ZEL_CALL ZEL_Model(ProbeHandle handle, char *buffer, int length);
ZEL_API int ZEL_CALL ZEL_SerialNumber(ProbeHandle handle, char *buffer, int length);
ZEL_API int ZEL_CALL ZEL_CalibrationDate(ProbeHandle handle, char *buffer, int length);
ZEL_API int ZEL_CALL ZEL_Firmware(ProbeHandle handle, char *buffer, int length);
ZEL_API int ZEL_CALL ZEL_ProbeName(ProbeHandle handle, char *buffer, int length);
ZEL_API int ZEL_CALL ZEL_GetUnitsString(ProbeHandle handle, char *buffer, int length);
ZEL_API int ZEL_CALL ZEL_GetProbeResponses(ProbeHandle handle, char *buffer, int length);

/* ---- Settings --------------------------------------------------------- */

/* Gated, waits. range 0 automatic, 1.. fixed. Returns the status (11 for a
 * range the probe has not, 21 if the probe cannot change it). */
ZEL_API int ZEL_CALL ZEL_SetRange(ProbeHandle handle, int range);
/* Gated, waits. Units code as the probe family numbers them. */
ZEL_API int ZEL_CALL ZEL_SetUnits(ProbeHandle handle, int units);
/* Gated. Ranges per axis and 1 when ranging is automatic. Returns the
 * probe's result (12 for an invalid gain code). */
ZEL_API int ZEL_CALL ZEL_QueryRange(ProbeHandle handle, int *rangeX, int *rangeY, int *rangeZ, int *autoRange);
/* Not gated: talks to the probe in the caller's thread. */
ZEL_API int ZEL_CALL ZEL_ZeroProbe(ProbeHandle handle);
/* Not gated. axes: bit 4 X, 2 Y, 1 Z; outside 0..7 gives 11 before lookup. */
ZEL_API int ZEL_CALL ZEL_AxisEnable(ProbeHandle handle, int axes);
/* Gated. The enabled axes (7 and 28 where the probe has no axis control). */
ZEL_API int ZEL_CALL ZEL_AxisEnableStatus(ProbeHandle handle, int *axes);
/* Not gated. 1 X, 2 Y, 3 Z: the axis with the largest field. */
ZEL_API int ZEL_CALL ZEL_FindPeakedAxis(ProbeHandle handle, int *axis);

/* ---- Coefficients (fileName: a coefficient file, one value per line) -- */

/* Gated, waits. Returns 0, 23 file cannot be opened, 25 wrong length, 4, 5,
 * 21 or 28. */
ZEL_API int ZEL_CALL ZEL_WriteCoefficientsToProbe(ProbeHandle handle, const char *fileName);
/* Gated, waits. 0 when the probe holds the file's coefficients, 24 when not
 * (after a confirmation prompt per mismatch; Cancel stops the comparison). */
ZEL_API int ZEL_CALL ZEL_AreCoefficientsLoadedCorrectly(ProbeHandle handle, const char *fileName);
/* Gated. Loads the file's coefficients into the library's table only. */
ZEL_API int ZEL_CALL ZEL_UseFileCoefficients(ProbeHandle handle, const char *fileName);

/* ---- Frequency correction (gated) ------------------------------------- */

/* Loads count rows (sorted by frequency; writes "SORTED.txt" in the current
 * directory). rows may be null only when count <= 0. Returns 0 or 33. */
ZEL_API int ZEL_CALL ZEL_LoadCorrectionFactors(ProbeHandle handle, const ZEL_CorrectionDataStruct *rows, int count);
/* Returns 0, 31 nothing loaded, 32 outside the loaded range, 33. */
ZEL_API int ZEL_CALL ZEL_CorrectionFrequency(ProbeHandle handle, float frequency);

/* ---- Direct line access ----------------------------------------------- */

/* Not gated. Sends text unchanged ("Null" goes out as the bytes 0x00 0x0D).
 * Returns 0. */
ZEL_API int ZEL_CALL ZEL_WriteString(ProbeHandle handle, const char *text);
/* Not gated. Receives one line (1000 ms time-out) in the caller's thread;
 * writes it and returns the receive status (17 on time-out). */
ZEL_API int ZEL_CALL ZEL_ReadString(ProbeHandle handle, char *buffer, int length);
/* Gated, waits. Receives one line within timeout ms on the worker thread;
 * writes it when the status is 0, else leaves the buffer untouched. */
ZEL_API int ZEL_CALL ZEL_ReadStringSynchronous(ProbeHandle handle, char *buffer, int length, int timeout);
/* Gated. The last line the probe's line received. Returns 0. */
ZEL_API int ZEL_CALL ZEL_LastProbeResponse(ProbeHandle handle, char *buffer, int length);

/* ---- Extensions (ZELX_) ----------------------------------------------- */

/* Confirmation prompt used by the coefficient comparison. The handler gets
 * the caption and the text and returns nonzero for OK, 0 for Cancel. A null
 * handler restores the default: a modal OK/Cancel box on Windows; on other
 * platforms caption and text go to standard error and the answer is OK.
 * Returns 0. The handler runs on the probe's worker thread. */
typedef int(ZEL_CALL *ZELX_PromptHandler)(const char *caption, const char *text);
ZEL_API int ZEL_CALL ZELX_SetPromptHandler(ZELX_PromptHandler handler);

/* Trace of every line sent and received on every probe line of the process,
 * one timestamped line per event ("  0.123 \\.\COM3 >> D2\r"), for
 * diagnosing a probe. path: in, the file to create (truncated if it exists);
 * null or empty stops tracing. Off until a host calls this; it only observes
 * and never changes what goes over a line. Returns 0, or 23 when the file
 * cannot be created. */
ZEL_API int ZEL_CALL ZELX_SetTrace(const char *path);

/* Port lock scope (see Thread safety). scope: in, 0 one lock for all ports
 * (the default), 1 one lock per open port. Choose it before the first probe
 * is created; it holds until every probe is removed. Returns 0; 11 for any
 * other value; 7 while any probe exists (nothing changes). Not
 * concurrent-safe with ZEL_CreateProbe. */
ZEL_API int ZEL_CALL ZELX_SetPortLockScope(int scope);
/* Writes the current scope to *scope (out, not null). Returns 0, or 11 for
 * a null pointer. Works at any time. */
ZEL_API int ZEL_CALL ZELX_GetPortLockScope(int *scope);

#ifdef __cplusplus
} /* extern "C" */

/* Recursive mutual exclusion for C++ hosts; wraps one operating-system
 * critical section. Enter may be nested by the owning thread (leave as often
 * as entered); TryEnter never waits and returns nonzero when taken. */
class ZEL_API TWCCriticalSection {
public:
    TWCCriticalSection();
    ~TWCCriticalSection();
    TWCCriticalSection(const TWCCriticalSection &) = delete;
    TWCCriticalSection &operator=(const TWCCriticalSection &) = delete;
    void Enter();
    void Leave();
    int TryEnter();

private:
    /* Storage of the operating-system object: sized for the largest platform
     * so the class layout does not depend on OS headers. */
    alignas(8) unsigned char Section[64];
};
#endif

#endif /* ZELPROBE_H */
