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
    /// A call that starts an operation on a Probe (a reading, a setting, the coefficients, a
    /// line read) while another one of its calls has started one and not yet collected its
    /// result throws <see cref="BusyException"/> at once, whether that one is synchronous or a
    /// <see cref="ReadAsync(CancellationToken)"/> being awaited: each result is the caller's own.</remarks>
    public sealed class Probe : IDisposable
    {
        private readonly ProbeHandle handle;

        /// <summary>The conditions that come with a usable reading: over and under range
        /// (10, 26, 27) and the battery warning (30).</summary>
        public static IList<int> ReadingConditions
        {
            get { return Conditions; }
        }

        private static readonly IList<int> Conditions = Array.AsReadOnly(new[] { 10, 26, 27, 30 });

        // 1 from the start of an operation by one of this Probe's calls until its result is
        // collected. The library's own gate cannot say whose operation runs: its
        // ZEL_InitiateReadField answers 0 without starting anything while the probe is busy.
        private int started;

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
                // Fetched before the handle's removal, which is a call of its own.
                ZelProbeException error = ZelProbeException.FromCode(code, Library.LastErrorDetail(), About);
                // A detected probe whose initialisation failed comes back registered.
                handle.Dispose();
                throw error;
            }
        }

        private string About
        {
            get { return ModelLabel + " on " + Connection; }
        }

        // Throws for a status other than 0 from a call that acts, with the library's detail.
        private void Check(int code)
        {
            if (code != 0)
                throw ZelProbeException.FromCode(code, Library.LastErrorDetail(), About);
        }

        // Runs body as this Probe's one operation, or throws BusyException when another of its
        // calls has one running.
        private T Started<T>(Func<T> body)
        {
            Begin();
            try
            {
                return body();
            }
            finally
            {
                Interlocked.Exchange(ref started, 0);
            }
        }

        private void Started(Action body)
        {
            Started<bool>(() =>
            {
                body();
                return true;
            });
        }

        private void Begin()
        {
            if (Interlocked.CompareExchange(ref started, 1, 0) != 0)
                throw ZelProbeException.FromCode(7, "another call on this Probe has started an operation and not yet collected its result", About);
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
        public string Responses
        {
            get
            {
                // The status is the stored one: no detail of this call to give.
                var buffer = new byte[Library.TextSize];
                int code = Native.ZEL_GetProbeResponses(handle, buffer, buffer.Length);
                if (code != 0)
                    throw ZelProbeException.FromCode(code, "", About);
                return Ansi.Decode(buffer);
            }
        }

        /// <summary>The status code of the probe's last operation.</summary>
        public int Status { get { return Native.ZEL_ProbeStatus(handle); } }

        /// <summary>True while no operation runs on the probe.</summary>
        public bool IsComplete { get { return Native.ZEL_IsOperationComplete(handle) == 1; } }

        // ---- measurements -----------------------------------------------------

        // The statuses with which the library wrote nothing: an unknown handle, a busy probe,
        // no probe created yet, a bad argument. Their out-values are the wrapper's zeros.
        private static readonly int[] Unwritten = { 1, 7, 8, 11 };

        // stored: the status is the probe's stored one (ZEL_Field), so the thread's last
        // detail is about some other call.
        private Reading Finish(int code, float x, float y, float z, float combined, bool conditions, bool stored)
        {
            if (code != 0 && !(conditions && Conditions.Contains(code)))
            {
                ZelProbeException error = ZelProbeException.FromCode(code, stored ? "" : Library.LastErrorDetail(), About);
                if (Array.IndexOf(Unwritten, code) < 0)
                    error.Reading = new Reading(x, y, z, combined, Units, code, DateTimeOffset.UtcNow);
                throw error;
            }
            return new Reading(x, y, z, combined, Units, code, DateTimeOffset.UtcNow);
        }

        /// <summary>Reads the field and waits. With <paramref name="conditions"/> a reading that
        /// comes with one of <see cref="ReadingConditions"/> is returned with that status instead
        /// of thrown; any other status throws, the exception's Reading holding the stored values.</summary>
        public Reading Read(bool conditions = false)
        {
            float x = 0, y = 0, z = 0, combined = 0;
            int code = Started(() => Native.ZEL_ReadFieldSynchronous(handle, out x, out y, out z, out combined));
            return Finish(code, x, y, z, combined, conditions, false);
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
            // From the start to the collection no other call of this Probe starts anything,
            // so the field collected is the one this call started.
            Begin();
            try
            {
                // ZEL_InitiateReadField starts nothing while an operation runs and still
                // answers 0, so the poll below would collect someone else's result.
                if (!IsComplete)
                    throw ZelProbeException.FromCode(7, "an operation started outside this Probe object still runs", About);
                Check(Native.ZEL_InitiateReadField(handle));
                int pause = 1;
                while (!IsComplete)
                {
                    await Task.Delay(pause, cancellation).ConfigureAwait(false);
                    pause = Math.Min(pause * 2, 16);
                }
                float x, y, z, combined;
                int code = Native.ZEL_Field(handle, out x, out y, out z, out combined);
                return Finish(code, x, y, z, combined, conditions, true);
            }
            finally
            {
                Interlocked.Exchange(ref started, 0);
            }
        }

        /// <summary>The stored field of the last reading, without reading again (its time is
        /// when it was fetched).</summary>
        public Reading Field()
        {
            float x, y, z, combined;
            int code = Native.ZEL_Field(handle, out x, out y, out z, out combined);
            return Finish(code, x, y, z, combined, false, true);
        }

        /// <summary>Reads the battery charge and waits: percent.</summary>
        public int ReadBattery()
        {
            int value = 0;
            Started(() => Check(Native.ZEL_ReadBatterySynchronous(handle, out value)));
            return value;
        }

        /// <summary>Reads the probe's temperature and waits: degrees Celsius.</summary>
        public int ReadTemperature()
        {
            int value = 0;
            Started(() => Check(Native.ZEL_ReadTemperatureSynchronous(handle, out value)));
            return value;
        }

        private delegate int FloatExport(ProbeHandle handle, out float value);
        private delegate int AxesExport(ProbeHandle handle, out int x, out int y, out int z);

        private float Float(FloatExport export)
        {
            float value;
            Check(export(handle, out value));
            return value;
        }

        private AxisValues Axes(AxesExport export)
        {
            int x, y, z;
            Check(export(handle, out x, out y, out z));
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
            Check(Native.ZEL_CalculateField(handle, reading, gain, axis, out value));
            return value;
        }

        // ---- settings ---------------------------------------------------------

        /// <summary>0 automatic, 1 and up fixed (1 most sensitive).</summary>
        public void SetRange(int range) { Started(() => Check(Native.ZEL_SetRange(handle, range))); }

        /// <summary>Units by the probe family's code.</summary>
        public void SetUnits(int units) { Started(() => Check(Native.ZEL_SetUnits(handle, units))); }

        /// <summary>The range of each axis and whether ranging is automatic.</summary>
        public RangeSetting QueryRange()
        {
            int x, y, z, automatic;
            Check(Native.ZEL_QueryRange(handle, out x, out y, out z, out automatic));
            return new RangeSetting(x, y, z, automatic != 0);
        }

        /// <summary>Zeroes the probe.</summary>
        public void Zero() { Check(Native.ZEL_ZeroProbe(handle)); }

        /// <summary>Enables axes by mask: <see cref="AxisX"/> | <see cref="AxisY"/> | <see cref="AxisZ"/> (0 to 7).</summary>
        public void AxisEnable(int mask) { Check(Native.ZEL_AxisEnable(handle, mask)); }

        /// <summary>The mask of the enabled axes.</summary>
        public int AxisEnableStatus()
        {
            int value;
            Check(Native.ZEL_AxisEnableStatus(handle, out value));
            return value;
        }

        /// <summary>1 X, 2 Y, 3 Z: the axis with the largest field.</summary>
        public int PeakedAxis()
        {
            int value;
            Check(Native.ZEL_FindPeakedAxis(handle, out value));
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
            int current = -1;
            Started(() => Check(Native.ZELX_GetChoices(handle, setting, out current, buffer, buffer.Length)));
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
            Check(Native.ZEL_UseFileCoefficients(handle, Ansi.Encode(path, "path")));
        }

        /// <summary>Writes a coefficient file's coefficients into the probe.</summary>
        public void WriteCoefficients(string path)
        {
            byte[] file = Ansi.Encode(path, "path");
            Started(() => Check(Native.ZEL_WriteCoefficientsToProbe(handle, file)));
        }

        /// <summary>True when the probe holds the file's coefficients, false when they differ
        /// (24); other statuses throw.</summary>
        public bool CheckCoefficients(string path)
        {
            byte[] file = Ansi.Encode(path, "path");
            int code = Started(() => Native.ZEL_AreCoefficientsLoadedCorrectly(handle, file));
            if (code == 24)
                return false;
            Check(code);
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
            Check(Native.ZEL_LoadCorrectionFactors(handle, array, count));
        }

        /// <summary>Chooses the correction factors for a frequency, in the unit of the rows.</summary>
        public void CorrectionFrequency(float frequency)
        {
            Check(Native.ZEL_CorrectionFrequency(handle, frequency));
        }

        // ---- the probe's line -----------------------------------------------------

        /// <summary>Sends text unchanged (add the terminator yourself, for example "I\r").</summary>
        public void Write(string text)
        {
            Check(Native.ZEL_WriteString(handle, Ansi.Encode(text, "text")));
        }

        /// <summary>Waits up to <paramref name="timeoutMs"/> for one reply line and returns it.</summary>
        public string ReadLine(int timeoutMs = 1000)
        {
            var buffer = new byte[Library.TextSize];
            Started(() => Check(Native.ZEL_ReadStringSynchronous(handle, buffer, buffer.Length, timeoutMs)));
            return Ansi.Decode(buffer);
        }

        /// <summary>The last reply line the probe's channel received.</summary>
        public string LastResponse() { return Text(Native.ZEL_LastProbeResponse, handle); }
    }
}
