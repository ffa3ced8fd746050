using System;
using System.IO;
using System.Linq;
using System.Runtime.CompilerServices;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace ZELProbe.Tests
{
    [TestFixture]
    public class SimulatedProbeTests
    {
        [Test]
        public void DefaultProbeIsTheSimulatedOneWithItsIdentity()
        {
            using (var probe = new Probe(name: "simulated"))
            {
                Assert.AreEqual(new[] { "QV-8310", "12345678", "070720070A", "APR-01-2007", "V/m", "simulated" },
                                new[] { probe.Model, probe.SerialNumber, probe.Firmware, probe.CalibrationDate, probe.Units,
                                        probe.Name });
                Assert.AreEqual("Virtual", probe.ModelLabel);
                Assert.AreEqual("SIMULATED", probe.Connection);
            }
        }

        [Test]
        public void ReadingsFollowTheSimulatedPattern()
        {
            float[,] expected = { { 10.628f, 19.275f, 7.422f }, { 11.245f, 20.089f, 7.821f }, { 11.842f, 20.778f, 8.185f } };
            using (var probe = new Probe())
            {
                for (int i = 0; i < 3; i++)
                {
                    Reading r = probe.Read();
                    Assert.AreEqual(expected[i, 0], r.X, 0.0015);
                    Assert.AreEqual(expected[i, 1], r.Y, 0.0015);
                    Assert.AreEqual(expected[i, 2], r.Z, 0.0015);
                    Assert.AreEqual(Math.Sqrt(r.X * r.X + r.Y * r.Y + r.Z * r.Z), r.Combined, 0.0005);
                    Assert.AreEqual("V/m", r.Units);
                    Assert.AreEqual(0, r.Status);
                    Assert.AreEqual(TimeSpan.Zero, r.Time.Offset);
                }
            }
        }

        [Test]
        public void ReadAsyncGivesWhatReadGives()
        {
            Reading want;
            using (var reference = new Probe(name: "reference"))
                want = reference.Read();
            using (var probe = new Probe())
            {
                Task<Reading> reading = probe.ReadAsync();
                Assert.IsTrue(reading.Wait(TimeSpan.FromSeconds(30)), "the started reading never completed");
                Assert.AreEqual(want, reading.Result);
                Assert.IsTrue(probe.IsComplete);
                Assert.AreEqual(probe.Read(), probe.Field(), "Field is the stored last reading");
            }
        }

        [Test]
        public void ReadAsyncWithACancelledTokenStartsNothing()
        {
            using (var probe = new Probe())
            using (var cancelled = new CancellationTokenSource())
            {
                cancelled.Cancel();
                Task<Reading> reading = probe.ReadAsync(cancelled.Token);
                Assert.IsTrue(reading.IsCanceled);
                Assert.AreEqual(10.628f, probe.Read().X, 0.0015, "the first reading of the pattern is still the next");
            }
        }

        [Test]
        public void BatteryTemperatureAndNeutralValues()
        {
            using (var probe = new Probe())
            {
                Assert.AreEqual(93, probe.ReadBattery());
                Assert.AreEqual(23, probe.ReadTemperature());
                Assert.AreEqual(0.0f, probe.SupplyVoltage());
                Assert.AreEqual(new RangeSetting(1, 1, 1, true), probe.QueryRange());
                Assert.AreEqual(new AxisValues(0, 0, 0), probe.AnalogConverter());
            }
        }

        // Each condition comes as its own class, with the library's code and text.
        [Test]
        public void ConditionsAreExceptionsOfTheirClass()
        {
            string missing = Path.Combine(Path.GetTempPath(), "no-such-coefficients.txt");
            var cases = new Tuple<string, Action<Probe>, Type, int>[]
            {
                Tuple.Create("zero", (Action<Probe>)(p => p.Zero()), typeof(NotAvailableException), 21),
                Tuple.Create("axis status", (Action<Probe>)(p => p.AxisEnableStatus()), typeof(NotAvailableException), 28),
                Tuple.Create("axis mask out of range", (Action<Probe>)(p => p.AxisEnable(8)), typeof(ZelProbeException), 11),
                Tuple.Create("coefficients", (Action<Probe>)(p => p.UseFileCoefficients(missing)), typeof(NotAvailableException), 28),
                Tuple.Create("correction rows", (Action<Probe>)(p => p.LoadCorrection(new[] { new CorrectionRow(100, 1, 1, 1) })),
                             typeof(CorrectionException), 33),
                Tuple.Create("no correction rows", (Action<Probe>)(p => p.LoadCorrection(new CorrectionRow[0])),
                             typeof(CorrectionException), 33),
                Tuple.Create("correction frequency", (Action<Probe>)(p => p.CorrectionFrequency(100)), typeof(CorrectionException), 33),
                Tuple.Create("calculate field", (Action<Probe>)(p => p.CalculateField(100, 1, 1)), typeof(NotAvailableException), 28),
            };
            using (var probe = new Probe())
            {
                foreach (var c in cases)
                {
                    var error = Assert.Throws(c.Item3, () => c.Item2(probe), c.Item1) as ZelProbeException;
                    Assert.AreEqual(c.Item4, error.Code, c.Item1);
                    Assert.AreEqual(Library.Describe(c.Item4), error.Text, c.Item1);
                    // The message is the text without its blanks, then the probe and the detail.
                    StringAssert.StartsWith(error.Text.Trim() + " (Virtual on SIMULATED: ", error.Message, c.Item1);
                }
            }
        }

        [Test]
        public void EveryCodeMapsToTheClassOfItsCondition()
        {
            var classes = new[]
            {
                Tuple.Create(new[] { 7 }, typeof(BusyException)),
                Tuple.Create(new[] { 6, 9 }, typeof(ProbeTimeoutException)),
                Tuple.Create(new[] { 3, 4, 13, 14, 15, 16, 17 }, typeof(NotConnectedException)),
                Tuple.Create(new[] { 10, 26, 27 }, typeof(OutOfRangeException)),
                Tuple.Create(new[] { 29, 30 }, typeof(BatteryException)),
                Tuple.Create(new[] { 31, 32, 33 }, typeof(CorrectionException)),
                Tuple.Create(new[] { 21, 28 }, typeof(NotAvailableException)),
            };
            for (int code = 1; code <= 33; code++)
            {
                var match = classes.FirstOrDefault(c => c.Item1.Contains(code));
                Type want = match == null ? typeof(ZelProbeException) : match.Item2;
                ZelProbeException error = ZelProbeException.FromCode(code);
                Assert.AreEqual(want, error.GetType(), "code " + code);
                StringAssert.StartsWith("Error# " + code, error.Text.Trim(), "code " + code);
            }
        }

        [Test]
        public void RefusedCreationsThrowTheLibraryStatusAndLeaveNoProbe()
        {
            var cases = new[]
            {
                Tuple.Create("No Such Model", "SIMULATED", typeof(ZelProbeException), 2),
                Tuple.Create("QV-71xx", "COM199", typeof(NotConnectedException), 3),
                Tuple.Create("QV-71xx", "nothing", typeof(ZelProbeException), 20),
            };
            foreach (var c in cases)
            {
                string what = c.Item1 + " on " + c.Item2;
                var error = Assert.Throws(c.Item3, () => new Probe(c.Item1, c.Item2, "refused"), what) as ZelProbeException;
                Assert.AreEqual(c.Item4, error.Code, what);
                Assert.IsFalse(Outside.Registered("refused"), what);
            }
        }

        [Test]
        public void DisposeRemovesTheProbeOnceAndLaterCallsAreRefused()
        {
            var probe = new Probe(name: "disposed");
            Assert.IsTrue(Outside.Registered("disposed"));
            probe.Dispose();
            Assert.IsTrue(probe.IsDisposed);
            Assert.IsFalse(Outside.Registered("disposed"));
            probe.Dispose();
            Assert.Throws<ObjectDisposedException>(() => probe.Read());
            Assert.Throws<ObjectDisposedException>(() => { var unused = probe.Model; });
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        private static void Forget(string name)
        {
            new Probe(name: name).Read();
        }

        [Test]
        public void AForgottenProbeIsRemovedByTheFinalizer()
        {
            Forget("forgotten");
            Assert.IsTrue(Outside.Registered("forgotten"));
            Assert.IsTrue(Outside.WaitFor(() =>
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
                return !Outside.Registered("forgotten");
            }), "the finalizer never removed the probe");
        }

        [Test]
        public void TextsCrossInWindows1252()
        {
            using (var probe = new Probe(name: "Pr\u00fcfkopf \u00b2 \u20ac"))
                Assert.AreEqual("Pr\u00fcfkopf \u00b2 \u20ac", probe.Name);
            var error = Assert.Throws<ArgumentException>(() => new Probe(name: "\u03a9"));
            Assert.AreEqual("name", error.ParamName);
            Assert.IsFalse(Outside.Registered("\u03a9"));
        }

        [Test]
        public void TraceFileIsCreatedAndStopped()
        {
            string folder = Path.Combine(Path.GetTempPath(), "zelprobe-net-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            try
            {
                string path = Path.Combine(folder, "trace.txt");
                Library.SetTrace(path);
                Library.SetTrace(null);
                Assert.IsTrue(File.Exists(path));
                var error = Assert.Throws<ZelProbeException>(() => Library.SetTrace(Path.Combine(folder, "no", "trace.txt")));
                Assert.AreEqual(23, error.Code);
            }
            finally
            {
                Library.SetTrace(null);
                Directory.Delete(folder, true);
            }
        }

        [Test]
        public void VersionIsTheLibraryText()
        {
            Assert.AreEqual("1.3.3", Library.Version());
            Assert.AreEqual("OK", Library.Describe(0));
        }
    }
}
