using System;
using System.Runtime.InteropServices;

namespace ZELProbe
{
    // The library's exports, one declaration each. Winapi is stdcall on
    // Windows (what the 32-bit DLL exports; x64 has one convention anyway)
    // and the C convention elsewhere. "ZELProbe" is found as ZELProbe.dll on
    // Windows and libZELProbe.so on Linux. Texts cross as Windows-1252
    // bytes (see Ansi), never through the runtime's string marshalling,
    // which would use UTF-8 on Linux.
    internal static class Native
    {
        private const string Dll = "ZELProbe";
        private const CallingConvention Convention = CallingConvention.Winapi;

        [UnmanagedFunctionPointer(Convention)]
        internal delegate int PromptHandler(IntPtr caption, IntPtr text);

        // ---- library
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_Version([Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_GetErrorDescription(int code, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_CreateProbe(byte[] name, out ProbeHandle handle, byte[] connection, byte[] modelLabel);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_RemoveProbe(IntPtr handle);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_IsOperationComplete(ProbeHandle handle);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_ProbeStatus(ProbeHandle handle);

        // ---- measurements
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_InitiateReadField(ProbeHandle handle);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_ReadFieldSynchronous(ProbeHandle handle, out float x, out float y, out float z, out float combined);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_Field(ProbeHandle handle, out float x, out float y, out float z, out float combined);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_ReadBatterySynchronous(ProbeHandle handle, out int battery);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_ReadTemperatureSynchronous(ProbeHandle handle, out int temperature);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_AnalogConverter(ProbeHandle handle, out int x, out int y, out int z);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_Gain(ProbeHandle handle, out int x, out int y, out int z);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_CalculateField(ProbeHandle handle, int reading, int gain, int axis, out float field);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_SupplyVoltage(ProbeHandle handle, out float value);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_LaserCurrent(ProbeHandle handle, out float value);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_LaserTemperature(ProbeHandle handle, out float value);

        // ---- identity and texts
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_Model(ProbeHandle handle, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_SerialNumber(ProbeHandle handle, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_CalibrationDate(ProbeHandle handle, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_Firmware(ProbeHandle handle, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_ProbeName(ProbeHandle handle, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_GetUnitsString(ProbeHandle handle, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_GetProbeResponses(ProbeHandle handle, [Out] byte[] buffer, int length);

        // ---- settings
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_SetRange(ProbeHandle handle, int range);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_SetUnits(ProbeHandle handle, int units);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_QueryRange(ProbeHandle handle, out int rangeX, out int rangeY, out int rangeZ, out int autoRange);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_ZeroProbe(ProbeHandle handle);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_AxisEnable(ProbeHandle handle, int axes);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_AxisEnableStatus(ProbeHandle handle, out int axes);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_FindPeakedAxis(ProbeHandle handle, out int axis);

        // ---- coefficients and correction
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_WriteCoefficientsToProbe(ProbeHandle handle, byte[] fileName);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_AreCoefficientsLoadedCorrectly(ProbeHandle handle, byte[] fileName);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_UseFileCoefficients(ProbeHandle handle, byte[] fileName);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_LoadCorrectionFactors(ProbeHandle handle, [In] CorrectionRow[] rows, int count);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_CorrectionFrequency(ProbeHandle handle, float frequency);

        // ---- the probe's line
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_WriteString(ProbeHandle handle, byte[] text);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_ReadStringSynchronous(ProbeHandle handle, [Out] byte[] buffer, int length, int timeout);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZEL_LastProbeResponse(ProbeHandle handle, [Out] byte[] buffer, int length);

        // ---- extensions
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_SetPromptHandler(PromptHandler handler);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_SetTrace(byte[] path);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_SetPortLockScope(int scope);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_GetPortLockScope(out int scope);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_GetChoices(ProbeHandle handle, int setting, out int current, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_LastErrorDetail([Out] byte[] buffer, int length);

        // ---- exposure assessment
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureStandard(int index, [Out] byte[] id, int idLength, [Out] byte[] title, int titleLength);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureParseFrequency(byte[] text, out double hertz);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureUnits(byte[] units, out int quantity, out double toSI);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureReferenceLevel(byte[] standard, int quantity, double hertz, out double level,
                                                               out double averagingSeconds, out int planeWave);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureSource(byte[] standard, int quantity, double hertz, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureExplain(byte[] standard, byte[] units, byte[] frequency, [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureCreate(int quantity, double reference, double windowSeconds, out ExposureHandle exposure);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureAdd(ExposureHandle exposure, double seconds, double value, int valid);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureAverage(ExposureHandle exposure, double seconds, out double average, out double coverage,
                                                        out double percent, out double ratio);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureMaximum(ExposureHandle exposure, out double maxInstant, out double maxInstantAt,
                                                        out double maxAverage, out double maxAverageAt, out double maxAverageCoverage);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposurePercent(ExposureHandle exposure, double value, out double percent, out double ratio);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureTotals(ExposureHandle exposure, out int readings, out int gaps, out double timeAbove,
                                                       out double covered);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureDestroy(IntPtr exposure);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureSpatialAverage(int quantity, [In] double[] values, int count, out double average);

        // ---- exposure: frequency ranges and decisions
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureParseFrequencyRange(byte[] text, out double lowHertz, out double highHertz);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureReferenceLevelOver(byte[] standard, int quantity, double lowHertz, double highHertz,
                                                                   out double level, out double averagingSeconds, out int planeWave,
                                                                   out double atHertz);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureSourceOver(byte[] standard, int quantity, double lowHertz, double highHertz,
                                                           [Out] byte[] buffer, int length);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureParseUncertainty(byte[] text, out double decibels, IntPtr percent);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureRule(int rule, [Out] byte[] id, int idLength, [Out] byte[] title, int titleLength);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureStatement(int statement, [Out] byte[] words, int wordsLength, [Out] byte[] guidance,
                                                          int guidanceLength);
        [DllImport(Dll, CallingConvention = Convention)]
        internal static extern int ZELX_ExposureDecide(int quantity, double value, double limit, double decibels, int rule,
                                                       out int statement, out double lower, out double upper);
    }
}
