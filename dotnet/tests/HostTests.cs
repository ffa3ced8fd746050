using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace ZELProbe.Tests
{
    // What a C# host meets beyond one thread and one culture: tasks on one probe, a busy
    // probe's exception, a process locale of another language, errors that say their cause,
    // and a surface of properties.
    [TestFixture]
    public class HostTests
    {
        private static Exception Unwrap(Exception e)
        {
            var aggregate = e as AggregateException;
            return aggregate != null ? aggregate.Flatten().InnerExceptions[0] : e;
        }

        // Eight tasks await ReadAsync on one probe at once, twenty times: each result is a
        // measurement of its own (the simulated probe steps on with each one) or BusyException.
        [Test]
        public void ReadAsyncFromManyTasksGivesEachItsOwnReadingOrBusy()
        {
            using (var probe = new Probe())
            {
                int shared = 0, own = 0;
                for (int round = 0; round < 20; round++)
                {
                    using (var gate = new ManualResetEventSlim(false))
                    {
                        Task<Reading>[] tasks = Enumerable.Range(0, 8).Select(_ => Task.Run(() =>
                        {
                            gate.Wait();
                            return probe.ReadAsync();
                        })).ToArray();
                        gate.Set();
                        var readings = new List<Reading>();
                        foreach (Task<Reading> t in tasks)
                        {
                            try
                            {
                                Assert.IsTrue(t.Wait(TimeSpan.FromSeconds(60)), "a reading never ended");
                                readings.Add(t.Result);
                            }
                            catch (AggregateException e)
                            {
                                Assert.IsInstanceOf<BusyException>(Unwrap(e));
                            }
                        }
                        own += readings.Count;
                        shared += readings.Count - readings.Select(r => r.X).Distinct().Count();
                    }
                }
                Assert.AreEqual(0, shared, "readings handed to more than one task (of " + own + ")");
                Assert.Greater(own, 0);
            }
        }

        // A BusyException's Reading is never made of the zeros the library did not write:
        // while this Probe's ReadAsync is awaited, and while a cancelled one still runs.
        [Test]
        public void ABusyProbesExceptionCarriesNoMadeUpReading()
        {
            using (var line = new Emulator(1, "--model", "7124GRE", "--field", "10", "20", "30", "--delay", "100"))
            using (var probe = new Probe("QV-71xx", line.Com))
            {
                float stored = probe.Read().Combined;
                Assert.AreEqual(Math.Sqrt(1400), stored, 0.01);

                Task<Reading> awaited = probe.ReadAsync();
                var busy = Assert.Throws<BusyException>(() => probe.Read(), "while ReadAsync is awaited");
                Assert.IsNull(busy.Reading, "while ReadAsync is awaited");
                Assert.AreEqual(stored, awaited.Result.Combined, 0.01);

                using (var cancel = new CancellationTokenSource())
                {
                    Task<Reading> cancelled = probe.ReadAsync(cancel.Token);
                    cancel.Cancel();
                    Assert.IsTrue(((IAsyncResult)cancelled).AsyncWaitHandle.WaitOne(TimeSpan.FromSeconds(30)));
                    if (!probe.IsComplete)
                    {
                        var library = Assert.Throws<BusyException>(() => probe.Read(), "while a cancelled reading runs");
                        Assert.IsNull(library.Reading, "while a cancelled reading runs");
                    }
                    Assert.IsTrue(Outside.WaitFor(() => probe.IsComplete), "the reading never ended");
                }
            }
        }

        [DllImport("libc", EntryPoint = "setlocale")]
        private static extern IntPtr SetLocale(int category, string locale);

        private const int LcAll = 6;  // glibc's LC_ALL

        // The process locale mono takes from the environment, set here directly, and the
        // thread's culture: Turkish has no upper-case I for i, German writes decimals with a
        // comma.
        [Test]
        public void TheProcessLocaleChangesNeitherCreationNorTheChoicesNames()
        {
            // CTest's folder of locales built with localedef: LOCPATH only while they are set,
            // since it hides the system's own.
            string locales = Environment.GetEnvironmentVariable("ZELPROBE_TEST_LOCPATH");
            string before = Marshal.PtrToStringAnsi(SetLocale(LcAll, null));
            CultureInfo culture = CultureInfo.CurrentCulture;
            foreach (string locale in new[] { "tr_TR.UTF-8", "de_DE.UTF-8" })
            {
                if (!string.IsNullOrEmpty(locales))
                    Outside.SetVariable("LOCPATH", locales);
                Assert.AreNotEqual(IntPtr.Zero, SetLocale(LcAll, locale), locale + " (LOCPATH must hold it: localedef)");
                // The thread's culture as a host of that language has it, too.
                CultureInfo.CurrentCulture = new CultureInfo(locale.Substring(0, 5).Replace('_', '-'));
                try
                {
                    using (var probe = new Probe("Virtual", "simulated"))
                        Assert.AreEqual(0, probe.Read().Status, locale);
                    using (var line = new Emulator(1, "--model", "7124GRE", "--field", "3", "4", "12"))
                    using (var probe = new Probe("QV-71xx", line.Com.ToLowerInvariant()))
                    {
                        Reading reading = probe.Read();
                        Assert.AreEqual(13f, reading.Combined, 0.001, locale);
                        StringAssert.Contains("combined 13.000 V/m", reading.ToString(), locale);
                        Assert.IsNotNull(probe.RangeChoices().Named("range 2: up to 31.62 V/m"), locale);
                    }
                }
                finally
                {
                    if (!string.IsNullOrEmpty(locales))
                        Outside.ClearVariable("LOCPATH");
                    SetLocale(LcAll, before);
                    CultureInfo.CurrentCulture = culture;
                }
            }
        }

        // A port that cannot be opened: the exception names the probe, the device the port
        // stands for and the system's reason, and keeps the library's text whole.
        [Test]
        public void ARefusedPortSaysWhichDeviceAndWhy()
        {
            Outside.MapCom("COM240", "/nonexistent/ttyZEL");
            var error = Assert.Throws<NotConnectedException>(() => new Probe("QV-71xx", "COM240", "refused"));
            Assert.AreEqual(Library.Describe(3), error.Text, "Text is the library's, blanks and all");
            StringAssert.EndsWith("  ", error.Text);
            Assert.AreEqual("QV-71xx on COM240", error.ProbeText);
            StringAssert.Contains("/nonexistent/ttyZEL", error.Detail);
            StringAssert.Contains("No such file or directory", error.Detail);
            Assert.AreEqual(error.Detail, Library.LastErrorDetail(), "the thread's own detail");
            StringAssert.StartsWith(Library.Describe(3).Trim() + " (", error.Message);
            StringAssert.Contains(error.Detail, error.Message);
            Assert.IsFalse(error.Message.StartsWith(" ") || error.Message.EndsWith(" "), error.Message);

            using (var probe = new Probe())
            {
                var refused = Assert.Throws<ZelProbeException>(() => probe.AxisEnable(9));
                Assert.AreEqual("Virtual on SIMULATED", refused.ProbeText);
                StringAssert.Contains("ZEL_AxisEnable", refused.Detail);
                StringAssert.Contains("Virtual on SIMULATED", refused.Message);
            }
        }

        // Values a host reads are get-only properties, as on every other value type.
        [Test]
        public void TheSurfaceHasGetOnlyPropertiesAndNoPublicFields()
        {
            foreach (Type type in new[] { typeof(Library), typeof(Probe), typeof(CorrectionRow) })
            {
                FieldInfo[] fields = type.GetFields(BindingFlags.Public | BindingFlags.Instance | BindingFlags.Static)
                                         .Where(f => !f.IsLiteral).ToArray();
                CollectionAssert.IsEmpty(fields.Select(f => f.Name), type.Name + " has public fields");
            }
            foreach (PropertyInfo p in new[]
            {
                typeof(Library).GetProperty("ModelLabels"), typeof(Probe).GetProperty("ReadingConditions"),
                typeof(CorrectionRow).GetProperty("Frequency"), typeof(CorrectionRow).GetProperty("FactorZ"),
            })
            {
                Assert.IsNotNull(p);
                Assert.IsNull(p.GetSetMethod(), p.Name + " has a public setter");
            }
            CollectionAssert.Contains(Library.ModelLabels, "Virtual");
            CollectionAssert.AreEqual(new[] { 10, 26, 27, 30 }, Probe.ReadingConditions);
            var row = new CorrectionRow(100f, 1.5f, 2.5f, 3.5f);
            Assert.AreEqual(new[] { 100f, 1.5f, 2.5f, 3.5f }, new[] { row.Frequency, row.FactorX, row.FactorY, row.FactorZ });
            Assert.AreEqual(16, Marshal.SizeOf(typeof(CorrectionRow)), "the library's row");
        }
    }
}
