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
 *  own; different probes run in parallel. A host may end while an operation
 *  runs; on Windows a worker that outlives the host thread that started it
 *  (a main thread ended by ExitThread) ends with that thread's exit code, so
 *  the process still ends with the host's code, and a call that starts an
 *  operation returns once its worker runs (at most 2 s: under the loader lock
 *  the worker runs once the load is done). A probe may be shared by several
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
 *  connection: in, "COMn" / "\\.\COMn" / "ASRLn::INSTR" (n all its
 *              digits) for a serial port, "SIMULATED",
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
 * values, whatever the status). Returns the reading's status: on a
 * three-axis 71xx probe a lost X or Y frame gives 9 or 5 even when Z's
 * frame was good (26 and 27 still come first). */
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
 * range the probe has not, 21 if the probe cannot change it, 9 or 5 when the
 * probe does not confirm it). Unless it returns 0 the range mode stays as it
 * was. */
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
/* Not gated. 1 X, 2 Y, 3 Z: the axis with the largest field. The 71xx
 * single-reading class returns the failed reading's 9 or 5 (axis not
 * written) or 9 when the probe did not take its axes back. */
ZEL_API int ZEL_CALL ZEL_FindPeakedAxis(ProbeHandle handle, int *axis);

/* ---- Coefficients (fileName: a coefficient file, one value per line) -- */

/* Gated, waits. Returns 0, 23 file cannot be opened, 25 wrong length or a
 * line that is not one 8-character field of a plain decimal number, 4, 5,
 * 21 or 28. */
ZEL_API int ZEL_CALL ZEL_WriteCoefficientsToProbe(ProbeHandle handle, const char *fileName);
/* Gated, waits. 0 when the probe holds the file's coefficients, 24 when not
 * (after a confirmation prompt per mismatch; Cancel stops the comparison),
 * 9 or 5 when the probe's coefficients could not be read, 23, 25, 28. */
ZEL_API int ZEL_CALL ZEL_AreCoefficientsLoadedCorrectly(ProbeHandle handle, const char *fileName);
/* Gated. Loads the file's coefficients into the library's table only. */
ZEL_API int ZEL_CALL ZEL_UseFileCoefficients(ProbeHandle handle, const char *fileName);

/* ---- Frequency correction (gated) ------------------------------------- */

/* Loads count rows (sorted by frequency; writes "SORTED.txt" in the current
 * directory). rows may be null only when count <= 0. An empty table also
 * ends the correction: the factors return to 1.0. Returns 0 or 33. */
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

/* The values ZEL_SetRange (setting ZELX_CHOICES_RANGE) or ZEL_SetUnits
 * (ZELX_CHOICES_UNITS) takes on this probe, each with its name, for a host
 * that offers them by name. buffer: out, one line "CODE	NAME
" per choice
 * in the library's 8-bit text (a squared unit ends in 0xB2), cut to
 * length - 1 characters; empty when the family cannot change the setting
 * (its setter answers 21). A range's name gives its full scale where the
 * probe's tables or coefficients tell it ("range 2: up to 3.162 V/m").
 * current: out, not null, the code in force (0 for automatic ranging), or
 * -1 when the library does not know it. Gated: 7 while an operation runs.
 * Returns 0; 1 for an unknown handle; 11 for another setting, a null
 * current or buffer, or a length below 1. */
#define ZELX_CHOICES_RANGE 0
#define ZELX_CHOICES_UNITS 1
ZEL_API int ZEL_CALL ZELX_GetChoices(ProbeHandle probe, int setting, int *current, char *buffer, int length);

/* What the calling thread's last failed call was about, beyond its status
 * code: the export, for ZEL_CreateProbe the model label and connection, and
 * the cause the library knows, such as the port tried, what it stands for on
 * this machine and the system's reason, in words that do not depend on the
 * host's language ("ZEL_CreateProbe (QV-Any on COM3): \\.\COM3 is
 * /dev/ttyUSB0: open: Permission denied", on Windows "... CreateFileA:
 * ERROR_ACCESS_DENIED ...", for a network line "... is socket://host:4000:
 * no connection within 2500 ms ..."). ZEL_CreateProbe and every export
 * that acts on a probe count; the exports that return a stored status
 * (ZEL_Field, ZEL_ProbeStatus, ...), those without a probe (ZEL_RemoveProbe,
 * the process settings, exposure assessment) and this one leave the detail
 * as it was, and so does a call that succeeds.
 * buffer: out, not null, the detail in the library's 8-bit text cut to
 * length - 1 characters, "" before this thread's first failure. Returns 0,
 * or 11 for a null buffer or a length below 1. Thread safety: each thread
 * has its own detail; any thread may call it at any time, also before the
 * first creation. A trace (ZELX_SetTrace) records every detail too. */
ZEL_API int ZEL_CALL ZELX_LastErrorDetail(char *buffer, int length);

/* ---- Exposure assessment (ZELX_) ------------------------------------- */
/*
 * The exposure guidelines' reference levels and the time-averaged figures
 * measured against them, computed the way the zelprobe command line computes
 * them. Standards (ids for the standard arguments): icnirp-1998-public,
 * icnirp-1998-occupational, icnirp-2020-public, icnirp-2020-occupational
 * (whole-body exposure), icnirp-2020-local-public,
 * icnirp-2020-local-occupational (local exposure), fcc-public,
 * fcc-occupational (47 CFR 1.1310); docs/exposure.md gives their bands,
 * averaging times and sources. Quantities are numbered as below and always
 * in SI units: V/m, A/m, W/m2. Frequencies are in hertz. None of these
 * functions needs a probe or talks to one; any thread may call them at any
 * time. Every refusal answers 11; ZELX_ExposureExplain says why.
 */
#define ZELX_EXPOSURE_E 1 /* electric field strength, V/m */
#define ZELX_EXPOSURE_H 2 /* magnetic field strength, A/m */
#define ZELX_EXPOSURE_S 3 /* power density, W/m2 */

/* Opaque name of an assessment made by ZELX_ExposureCreate. */
typedef void *ZELX_Exposure;

/* The standard at index (0, 1, ... in the order above): its id and its
 * title, each by the text-output rule (a null buffer with length 0 skips
 * that text). Returns 0, or 11 for an index past the last standard (so a
 * host counts them by calling until 11). */
ZEL_API int ZEL_CALL ZELX_ExposureStandard(int index, char *id, int idLength, char *title, int titleLength);

/* A frequency text in hertz: "900000000", "900e6", "900MHz", "2.45 GHz",
 * "150kHz" (suffix in any case, decimal point "."). hertz: out. Returns 0,
 * or 11 for a null argument, text that is no frequency, or one not above 0. */
ZEL_API int ZEL_CALL ZELX_ExposureParseFrequency(const char *text, double *hertz);

/* What a probe's units text (ZEL_GetUnitsString) measures. quantity: out,
 * ZELX_EXPOSURE_E/H/S; toSI: out, the factor from those units to V/m, A/m or
 * W/m2 (10 for "mW/cm2", 0.001 for "mA/m"). Returns 0, or 11 for a null
 * argument or units that are no field strength or power density (a current,
 * a squared field, a percentage, a converter count). */
ZEL_API int ZEL_CALL ZELX_ExposureUnits(const char *units, int *quantity, double *toSI);

/* The reference level of a standard for a quantity at a frequency.
 *  level:            out, in V/m, A/m or W/m2.
 *  averagingSeconds: out, the standard's averaging time at that frequency.
 *  planeWave:        out, 1 when the standard gives no value for this
 *                    quantity in that band and level is the plane-wave
 *                    equivalent of the one it gives (E = sqrt(S * 120 pi),
 *                    H = sqrt(S / 120 pi), S = E^2 / 120 pi); else 0.
 * At an edge two bands share, the stricter value applies. Returns 0, or 11
 * for a null argument, an unknown standard or quantity, or a frequency
 * outside the standard's bands; nothing is written then. */
ZEL_API int ZEL_CALL ZELX_ExposureReferenceLevel(const char *standard, int quantity, double hertz, double *level,
                                                 double *averagingSeconds, int *planeWave);

/* Where that reference level comes from, by the text-output rule: the
 * publication's table and the band ("ICNIRP 2020, Table 5; band >400-2000
 * MHz"), and "; plane-wave equivalent of S" where planeWave is 1. Returns 0,
 * or 11 as ZELX_ExposureReferenceLevel does (nothing written). */
ZEL_API int ZEL_CALL ZELX_ExposureSource(const char *standard, int quantity, double hertz, char *buffer, int length);

/* Why a combination is refused, as one sentence by the text-output rule, or
 * an empty text when it is fine. Each of standard, units and frequency (a
 * frequency text as ZELX_ExposureParseFrequency takes it, or a range as
 * ZELX_ExposureParseFrequencyRange takes it) may be null to leave it
 * out; units decide the quantity checked against the standard (else E).
 * Returns 0 when the combination is fine, 11 when it is refused or buffer
 * is null or length below 1 (then nothing is written). */
ZEL_API int ZEL_CALL ZELX_ExposureExplain(const char *standard, const char *units, const char *frequency, char *buffer,
                                          int length);

/* Creates an assessment: a sliding average over windowSeconds and the
 * figures of a series of readings against a reference level.
 *  quantity:  in, ZELX_EXPOSURE_E/H/S: E and H are averaged as the root of
 *             the time-weighted mean of their squares, S as its mean.
 *  reference: in, the level in the quantity's SI units, or 0 for none
 *             (percent and ratio are then NaN).
 *  windowSeconds: in, above 0 (the averagingSeconds of the standard).
 *  exposure:  out. Destroy it with ZELX_ExposureDestroy.
 * Returns 0, or 11 for a null exposure, an unknown quantity, a window not
 * above 0 or a reference below 0 (NaN and infinities refused). */
ZEL_API int ZEL_CALL ZELX_ExposureCreate(int quantity, double reference, double windowSeconds, ZELX_Exposure *exposure);

/* Adds a reading taken at seconds (any fixed scale, never decreasing; the
 * same scale for every call on one assessment). value: in SI units (V/m,
 * A/m, W/m2; multiply by ZELX_ExposureUnits' toSI). valid: 0 for a failed
 * reading. A reading holds until the next one (of readings at one time,
 * the highest, whatever their order); a failed one, or a value
 * that is no measured field (NaN, infinite, negative, or above 1e150, whose
 * square no running sum holds), leaves a gap until the next: it neither
 * lowers the average nor counts as covered. Returns 0, or 11 for an unknown
 * exposure or a time before the last reading or the last
 * ZELX_ExposureAverage. */
ZEL_API int ZEL_CALL ZELX_ExposureAdd(ZELX_Exposure exposure, double seconds, double value, int valid);

/* The running average over the window ending at seconds (at least the last
 * reading's time; the last reading holds until then).
 *  average:  out, in SI units; coverage: out, the share 0..1 of the window
 *            that valid readings cover (below 1: a partial average);
 *  percent:  out, 100 * average / reference; ratio: out, (average /
 *            reference)^2 for E and H, average / reference for S.
 * No out-parameter may be null. When no reading covers the window, coverage
 * is 0 and the other three are NaN. Returns 0, or 11 for an unknown
 * exposure, a null pointer or a time before the last reading or query. */
ZEL_API int ZEL_CALL ZELX_ExposureAverage(ZELX_Exposure exposure, double seconds, double *average, double *coverage,
                                          double *percent, double *ratio);

/* The maxima so far: the highest valid reading and its time; the highest
 * average of a window that lies wholly within the series (ending a window's
 * length or more after the first reading), the end time of that window and
 * its coverage (below 1 where readings failed in it). While the series is
 * shorter than a window: the average of the whole series so far, its end and
 * its coverage. Values not known yet are NaN. No pointer may be null.
 * Returns 0, or 11 for an unknown exposure or a null pointer. */
ZEL_API int ZEL_CALL ZELX_ExposureMaximum(ZELX_Exposure exposure, double *maxInstant, double *maxInstantAt,
                                          double *maxAverage, double *maxAverageAt, double *maxAverageCoverage);

/* The percent (100 * value / reference) and the exposure ratio ((value /
 * reference)^2 for E and H, value / reference for S) of any value in SI
 * units against the assessment's reference level: of its maxima, or of a
 * spatial average. NaN without a reference. Returns 0, or 11 for an
 * unknown exposure or a null pointer. */
ZEL_API int ZEL_CALL ZELX_ExposurePercent(ZELX_Exposure exposure, double value, double *percent, double *ratio);

/* Counts and times so far: readings added, gaps among them (failed or
 * non-finite), seconds a reading above the reference level held, seconds
 * valid readings held. No pointer may be null. Returns 0, or 11. */
ZEL_API int ZEL_CALL ZELX_ExposureTotals(ZELX_Exposure exposure, int *readings, int *gaps, double *timeAbove,
                                         double *covered);

/* Destroys an assessment. Returns 0, or 11 for an unknown one. */
ZEL_API int ZEL_CALL ZELX_ExposureDestroy(ZELX_Exposure exposure);

/* The spatial average of count values (one per measurement point, in SI
 * units): for E and H the root of the mean of the squares, for S the mean.
 * Returns 0, or 11 for an unknown quantity, count below 1, a null pointer or
 * a non-finite value. */
ZEL_API int ZEL_CALL ZELX_ExposureSpatialAverage(int quantity, const double *values, int count, double *average);

/* ---- Exposure: frequency ranges and decisions (ZELX_) ----------------- */
/*
 * A broadband probe cannot tell the frequency of what it measures: it is
 * assessed against the strictest level over the band its sources may
 * occupy. And a laboratory states compliance with its measurement
 * uncertainty and a decision rule; these calls make that statement, the
 * same in every host.
 */

/* A frequency range "80MHz-6GHz" (each end as ZELX_ExposureParseFrequency
 * takes it; "400-2000MHz" gives the first end the second's unit; blanks are
 * ignored), or one frequency, which gives low == high. lowHertz, highHertz:
 * out. Returns 0, or 11 for a null argument, a text that is neither, or a
 * low end above the high end (nothing written then). */
ZEL_API int ZEL_CALL ZELX_ExposureParseFrequencyRange(const char *text, double *lowHertz, double *highHertz);

/* The strictest reference level of a standard for a quantity over the
 * frequencies lowHertz to highHertz (both included).
 *  level:            out, the lowest level any frequency of the range has,
 *                    in V/m, A/m or W/m2. An edge a band leaves out (ICNIRP
 *                    2020's ">400 MHz") counts as reached: frequencies just
 *                    inside the band come as close to it as one likes.
 *  averagingSeconds: out, the shortest averaging time over the range.
 *  planeWave:        out, 1 when level is a plane-wave equivalent, as in
 *                    ZELX_ExposureReferenceLevel.
 *  atHertz:          out, the lowest frequency where the level is reached.
 * With lowHertz == highHertz it answers what ZELX_ExposureReferenceLevel
 * answers. Returns 0, or 11 for a null pointer, an unknown standard or
 * quantity, a range not above 0 or reversed, or one that leaves the
 * standard's bands (ZELX_ExposureExplain names them); nothing is written. */
ZEL_API int ZEL_CALL ZELX_ExposureReferenceLevelOver(const char *standard, int quantity, double lowHertz,
                                                     double highHertz, double *level, double *averagingSeconds,
                                                     int *planeWave, double *atHertz);

/* Where that level comes from, by the text-output rule: the band reaching it
 * as ZELX_ExposureSource gives it, then "; lowest over 80 MHz to 6 GHz at
 * 400 MHz" for a range, and "; shortest averaging time at 30 GHz" where
 * that lies elsewhere. Returns 0, or 11 as ZELX_ExposureReferenceLevelOver
 * does (nothing written). */
ZEL_API int ZEL_CALL ZELX_ExposureSourceOver(const char *standard, int quantity, double lowHertz, double highHertz,
                                             char *buffer, int length);

/* The expanded uncertainty (coverage factor 2) of a field strength from a
 * text: "2dB", "1.5 dB" in decibels, or "25%" in percent of the field
 * strength, converted to 20 log10(1 + U/100) dB. decibels: out. percent:
 * out, may be null; the percentage given, or NaN for a text in decibels. A
 * bare number is refused (the unit is never guessed). Returns 0, or 11 for
 * a null text or decibels, no uncertainty, one below 0 or above 20 dB. */
ZEL_API int ZEL_CALL ZELX_ExposureParseUncertainty(const char *text, double *decibels, double *percent);

/* The decision rules, with the guard band w as wide as the uncertainty. */
#define ZELX_DECISION_SIMPLE 0     /* within when the value is at or below the limit */
#define ZELX_DECISION_GUARD_BAND 1 /* within only when the upper bound is at or below it */
#define ZELX_DECISION_NON_BINARY 2 /* within, exceeds, or conditionally either */

/* The statements of a decision. */
#define ZELX_STATEMENT_WITHIN 0
#define ZELX_STATEMENT_EXCEEDS 1
#define ZELX_STATEMENT_CONDITIONALLY_WITHIN 2
#define ZELX_STATEMENT_CONDITIONALLY_EXCEEDS 3
#define ZELX_STATEMENT_NOT_DECIDED 4 /* nothing was measured */

/* For ZELX_ExposureDecide: the value is an exposure ratio. */
#define ZELX_EXPOSURE_RATIO 4

/* Rule number rule (ZELX_DECISION_...): its id, the option value "simple",
 * "guard-band" or "non-binary", and its title as ILAC-G8:09/2019 names it
 * ("non-binary statement with guard band"), each by the text-output rule (a
 * null buffer with length 0 skips that text). Returns 0, or 11 for another
 * number (so a host lists them by counting from 0 until 11). */
ZEL_API int ZEL_CALL ZELX_ExposureRule(int rule, char *id, int idLength, char *title, int titleLength);

/* Statement number statement (ZELX_STATEMENT_...) in words against a limit
 * ("within", "exceeds", "conditionally within", "conditionally exceeds",
 * "not decided") and in ILAC-G8's terms ("pass", "fail", "conditional
 * pass", "conditional fail", "no statement"), by the text-output rule as
 * ZELX_ExposureRule. Returns 0, or 11 for another number. */
ZEL_API int ZEL_CALL ZELX_ExposureStatement(int statement, char *words, int wordsLength, char *guidance,
                                            int guidanceLength);

/* Decides whether a value lies within a limit, with its expanded
 * uncertainty (decibels, from ZELX_ExposureParseUncertainty; 0 for none).
 *  quantity:  in, ZELX_EXPOSURE_E or _H for a field strength or its percent
 *             of a level, bounds value * 10^(+-U/20); ZELX_EXPOSURE_S for a
 *             power density or its percent, or ZELX_EXPOSURE_RATIO for an
 *             exposure ratio, bounds value * 10^(+-U/10).
 *  value:     in, NaN when nothing was measured: not decided.
 *  limit:     in, in the value's units (a level, 100 for a percent, 1 for a
 *             ratio, or a host's own threshold), above 0.
 *  rule:      in, ZELX_DECISION_...
 *  statement: out, ZELX_STATEMENT_...: SIMPLE answers WITHIN when the value
 *             is at or below the limit, else EXCEEDS; GUARD_BAND WITHIN when
 *             the upper bound is at or below it, else EXCEEDS; NON_BINARY
 *             WITHIN when the upper bound is at or below it, EXCEEDS when
 *             the lower bound is above it, and between them CONDITIONALLY_
 *             WITHIN (value at or below the limit) or CONDITIONALLY_EXCEEDS.
 *  lower, upper: out, the bounds (NaN when not decided).
 * Returns 0, or 11 for a null pointer, another quantity or rule, a limit not
 * above 0 or not finite, decibels below 0 or not finite, or an infinite
 * value (nothing written then). */
ZEL_API int ZEL_CALL ZELX_ExposureDecide(int quantity, double value, double limit, double decibels, int rule,
                                         int *statement, double *lower, double *upper);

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
