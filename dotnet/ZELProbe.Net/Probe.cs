using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;

namespace ZELProbe
{
    /// <summary>A probe object of the library: created by the constructor, removed by
    /// <see cref="Dispose"/> (or, for a probe nobody disposed, by the finalizer). Every
    /// call throws a <see cref="ZelProbeException"/> subclass for a status other than 0, and
    /// <see cref="ObjectDisposedException"/> once the probe is disposed.</summary>
    /// <remarks>Each probe runs one operation at a time; different probes run in parallel.
    /// Do not start two measurements or settings on the same probe from two threads at once
    /// (the second answers <see cref="BusyException"/>).</remarks>
    public sealed class Probe : IDisposable
    {
        private readonly ProbeHandle handle;

        /// <summary>The conditions that come with a usable reading: over and under range
        /// (10, 26, 27) and the battery warning (30).</summary>
        public static readonly IList<int> ReadingConditions = Array.AsReadOnly(new[] { 10, 26, 27, 30 });

        /// <summary>The X axis' bit for <see cref="AxisEnable"/>.</summary>
        public const int AxisX = 4;
        /// <summary>The Y axis' bit.</summary>
        public const int AxisY = 2;
        /// <summary>The Z axis' bit.</summary>
        public const int AxisZ = 1;

        /// <summary>Creates and initialises a probe; the default is the simulated probe.</summary>
        /// <param name="model">A model label, one of <see cref="Library.ModelLabels"/>.</param>
        /// <param name="connection">"COM3", "ASRL3::INSTR" or "SIMULATED".</param>
        /// <param name="name">The probe's name inside the library.</param>
        public Probe(string model = "Virtual", string connection = "SIMULATED", string name = "dotnet")
        {
            ModelLabel = model;
            Connection = connection;
            int code = Native.ZEL_CreateProbe(Ansi.Encode(name, "name"), out handle, Ansi.Encode(connection, "connection"),
                                              Ansi.Encode(model, "model"));
            if (code != 0)
            {
                // A detected probe whose initialisation failed comes back registered.
                handle.Dispose();
                throw ZelProbeException.FromCode(code);
            }
        }

        /// <summary>The model label the probe was created with.</summary>
        public string ModelLabel { get; private set; }

        /// <summary>The connection the probe was created on.</summary>
        public string Connection { get; private set; }

        /// <summary>Removes the probe (after a running operation ends) and frees its line.
        /// Calling it again does nothing.</summary>
        public void Dispose()
        {
            handle.Dispose();
        }

        /// <summary>True once the probe is disposed.</summary>
        public bool IsDisposed
        {
            get { return handle.IsClosed; }
        }

        /// <inheritdoc/>
        public override string ToString()
        {
            return string.Format("Probe {0} on {1}{2}", ModelLabel, Connection, IsDisposed ? ", disposed" : "");
        }

        // ---- texts ------------------------------------------------------------

        internal delegate int TextExport(ProbeHandle handle, byte[] buffer, int length);

        internal static string Text(TextExport export, ProbeHandle probe)
        {
            var buffer = new byte[Library.TextSize];
            ZelProbeException.Check(export(probe, buffer, buffer.Length));
            return Ansi.Decode(buffer);
        }

        /// <summary>The probe's model text.</summary>
        public string Model { get { return Text(Native.ZEL_Model, handle); } }
        /// <summary>The probe's serial number.</summary>
        public string SerialNumber { get { return Text(Native.ZEL_SerialNumber, handle); } }
        /// <summary>The probe's firmware text.</summary>
        public string Firmware { get { return Text(Native.ZEL_Firmware, handle); } }
        /// <summary>The probe's calibration date.</summary>
        public string CalibrationDate { get { return Text(Native.ZEL_CalibrationDate, handle); } }
        /// <summary>The name of the current units, for example "V/m" or "(V/m)²".</summary>
        public string Units { get { return Text(Native.ZEL_GetUnitsString, handle); } }
        /// <summary>The probe's name inside the library.</summary>
        public string Name { get { return Text(Native.ZEL_ProbeName, handle); } }
        /// <summary>The raw replies the probe collected (identification and some operations).</summary>
        public string Responses { get { return Text(Native.ZEL_GetProbeResponses, handle); } }

        /// <summary>The status code of the probe's last operation.</summary>
        public int Status { get { return Native.ZEL_ProbeStatus(handle); } }

        /// <summary>True while no operation runs on the probe.</summary>
        public bool IsComplete { get { return Native.ZEL_IsOperationComplete(handle) == 1; } }

        // ---- measurements -----------------------------------------------------

        private Reading Finish(int code, float x, float y, float z, float combined, bool conditions)
        {
            var reading = new Reading(x, y, z, combined, Units, code, DateTimeOffset.UtcNow);
            if (code != 0 && !(conditions && ReadingConditions.Contains(code)))
            {
                ZelProbeException error = ZelProbeException.FromCode(code);
                error.Reading = reading;
                throw error;
            }
            return reading;
        }

        /// <summary>Reads the field and waits. With <paramref name="conditions"/> a reading that
        /// comes with one of <see cref="ReadingConditions"/> is returned with that status instead
        /// of thrown; any other status throws, the exception's Reading holding the stored values.</summary>
        public Reading Read(bool conditions = false)
        {
            float x, y, z, combined;
            int code = Native.ZEL_ReadFieldSynchronous(handle, out x, out y, out z, out combined);
            return Finish(code, x, y, z, combined, conditions);
        }

        /// <summary>Reads the field on the probe's worker thread without blocking a thread of the
        /// caller: starts the reading and polls for its end.</summary>
        /// <remarks>Cancelling stops the waiting, not the reading: the probe finishes it, and
        /// until then answers a new measurement with <see cref="BusyException"/>.</remarks>
        public Task<Reading> ReadAsync(CancellationToken cancellation = default(CancellationToken))
        {
            return ReadAsync(false, cancellation);
        }

        /// <summary><see cref="ReadAsync(CancellationToken)"/>, keeping readings with a condition
        /// as <see cref="Read"/> does.</summary>
        public async Task<Reading> ReadAsync(bool conditions, CancellationToken cancellation)
        {
            cancellation.ThrowIfCancellationRequested();
            // ZEL_InitiateReadField starts nothing while an operation runs and still
            // answers 0, so the poll below would collect someone else's result.
            if (!IsComplete)
                throw ZelProbeException.FromCode(7);
            ZelProbeException.Check(Native.ZEL_InitiateReadField(handle));
            int pause = 1;
            while (!IsComplete)
            {
                await Task.Delay(pause, cancellation).ConfigureAwait(false);
                pause = Math.Min(pause * 2, 16);
            }
            float x, y, z, combined;
            int code = Native.ZEL_Field(handle, out x, out y, out z, out combined);
            return Finish(code, x, y, z, combined, conditions);
        }

        /// <summary>The stored field of the last reading, without reading again (its time is
        /// when it was fetched).</summary>
        public Reading Field()
        {
            float x, y, z, combined;
            int code = Native.ZEL_Field(handle, out x, out y, out z, out combined);
            return Finish(code, x, y, z, combined, false);
        }

        /// <summary>Reads the battery charge and waits: percent.</summary>
        public int ReadBattery()
        {
            int value;
            ZelProbeException.Check(Native.ZEL_ReadBatterySynchronous(handle, out value));
            return value;
        }

        /// <summary>Reads the probe's temperature and waits: degrees Celsius.</summary>
        public int ReadTemperature()
        {
            int value;
            ZelProbeException.Check(Native.ZEL_ReadTemperatureSynchronous(handle, out value));
            return value;
        }

        private delegate int FloatExport(ProbeHandle handle, out float value);
        private delegate int AxesExport(ProbeHandle handle, out int x, out int y, out int z);

        private float Float(FloatExport export)
        {
            float value;
            ZelProbeException.Check(export(handle, out value));
            return value;
        }

        private AxisValues Axes(AxesExport export)
        {
            int x, y, z;
            ZelProbeException.Check(export(handle, out x, out y, out z));
            return new AxisValues(x, y, z);
        }

        /// <summary>The probe's supply voltage, volts.</summary>
        public float SupplyVoltage() { return Float(Native.ZEL_SupplyVoltage); }
        /// <summary>The laser current of a laser-powered probe.</summary>
        public float LaserCurrent() { return Float(Native.ZEL_LaserCurrent); }
        /// <summary>The laser temperature of a laser-powered probe.</summary>
        public float LaserTemperature() { return Float(Native.ZEL_LaserTemperature); }
        /// <summary>Converter counts of the last reading.</summary>
        public AxisValues AnalogConverter() { return Axes(Native.ZEL_AnalogConverter); }
        /// <summary>Gain settings of the last reading.</summary>
        public AxisValues Gain() { return Axes(Native.ZEL_Gain); }

        /// <summary>The field a converter reading at a gain code on axis 1 to 3 stands for.</summary>
        public float CalculateField(int reading, int gain, int axis)
        {
            float value;
            ZelProbeException.Check(Native.ZEL_CalculateField(handle, reading, gain, axis, out value));
            return value;
        }

        // ---- settings ---------------------------------------------------------

        /// <summary>0 automatic, 1 and up fixed (1 most sensitive).</summary>
        public void SetRange(int range) { ZelProbeException.Check(Native.ZEL_SetRange(handle, range)); }

        /// <summary>Units by the probe family's code.</summary>
        public void SetUnits(int units) { ZelProbeException.Check(Native.ZEL_SetUnits(handle, units)); }

        /// <summary>The range of each axis and whether ranging is automatic.</summary>
        public RangeSetting QueryRange()
        {
            int x, y, z, automatic;
            ZelProbeException.Check(Native.ZEL_QueryRange(handle, out x, out y, out z, out automatic));
            return new RangeSetting(x, y, z, automatic != 0);
        }

        /// <summary>Zeroes the probe.</summary>
        public void Zero() { ZelProbeException.Check(Native.ZEL_ZeroProbe(handle)); }

        /// <summary>Enables axes by mask: <see cref="AxisX"/> | <see cref="AxisY"/> | <see cref="AxisZ"/> (0 to 7).</summary>
        public void AxisEnable(int mask) { ZelProbeException.Check(Native.ZEL_AxisEnable(handle, mask)); }

        /// <summary>The mask of the enabled axes.</summary>
        public int AxisEnableStatus()
        {
            int value;
            ZelProbeException.Check(Native.ZEL_AxisEnableStatus(handle, out value));
            return value;
        }

        /// <summary>1 X, 2 Y, 3 Z: the axis with the largest field.</summary>
        public int PeakedAxis()
        {
            int value;
            ZelProbeException.Check(Native.ZEL_FindPeakedAxis(handle, out value));
            return value;
        }

        /// <summary>The ranges <see cref="SetRange"/> takes on this probe, each with its name
        /// (with its full scale where the probe's tables or coefficients give it), and the one in
        /// force.</summary>
        public Choices RangeChoices() { return ChoicesOf(0); }

        /// <summary>The units <see cref="SetUnits"/> takes on this probe, each with its name, and the units in force.</summary>
        public Choices UnitsChoices() { return ChoicesOf(1); }

        // ZELX_CHOICES_RANGE 0, ZELX_CHOICES_UNITS 1: one "CODE\tNAME\n" line per choice.
        private Choices ChoicesOf(int setting)
        {
            var buffer = new byte[4096];
            int current;
            ZelProbeException.Check(Native.ZELX_GetChoices(handle, setting, out current, buffer, buffer.Length));
            var options = new List<Choice>();
            foreach (string line in Ansi.Decode(buffer).Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries))
            {
                int tab = line.IndexOf('\t');
                int code;
                if (tab > 0 && int.TryParse(line.Substring(0, tab), NumberStyles.AllowLeadingSign,
                                            CultureInfo.InvariantCulture, out code))
                    options.Add(new Choice(code, line.Substring(tab + 1)));
            }
            return new Choices(options.AsReadOnly(), current);
        }

        // ---- coefficients and correction ----------------------------------------

        /// <summary>Loads a coefficient file into the library for this probe.</summary>
        public void UseFileCoefficients(string path)
        {
            ZelProbeException.Check(Native.ZEL_UseFileCoefficients(handle, Ansi.Encode(path, "path")));
        }

        /// <summary>Writes a coefficient file's coefficients into the probe.</summary>
        public void WriteCoefficients(string path)
        {
            ZelProbeException.Check(Native.ZEL_WriteCoefficientsToProbe(handle, Ansi.Encode(path, "path")));
        }

        /// <summary>True when the probe holds the file's coefficients, false when they differ
        /// (24); other statuses throw.</summary>
        public bool CheckCoefficients(string path)
        {
            int code = Native.ZEL_AreCoefficientsLoadedCorrectly(handle, Ansi.Encode(path, "path"));
            if (code == 24)
                return false;
            ZelProbeException.Check(code);
            return true;
        }

        /// <summary>Loads frequency-correction rows. The library sorts them and writes SORTED.txt
        /// in the current directory.</summary>
        public void LoadCorrection(IEnumerable<CorrectionRow> rows)
        {
            if (rows == null)
                throw new ArgumentNullException("rows");
            CorrectionRow[] array = rows.ToArray();
            int count = array.Length;
            if (count == 0)
                array = new CorrectionRow[1];  // the library takes a pointer even for no rows
            ZelProbeException.Check(Native.ZEL_LoadCorrectionFactors(handle, array, count));
        }

        /// <summary>Chooses the correction factors for a frequency, in the unit of the rows.</summary>
        public void CorrectionFrequency(float frequency)
        {
            ZelProbeException.Check(Native.ZEL_CorrectionFrequency(handle, frequency));
        }

        // ---- the probe's line -----------------------------------------------------

        /// <summary>Sends text unchanged (add the terminator yourself, for example "I\r").</summary>
        public void Write(string text)
        {
            ZelProbeException.Check(Native.ZEL_WriteString(handle, Ansi.Encode(text, "text")));
        }

        /// <summary>Waits up to <paramref name="timeoutMs"/> for one reply line and returns it.</summary>
        public string ReadLine(int timeoutMs = 1000)
        {
            var buffer = new byte[Library.TextSize];
            ZelProbeException.Check(Native.ZEL_ReadStringSynchronous(handle, buffer, buffer.Length, timeoutMs));
            return Ansi.Decode(buffer);
        }

        /// <summary>The last reply line the probe's channel received.</summary>
        public string LastResponse() { return Text(Native.ZEL_LastProbeResponse, handle); }
    }
}
