using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace ZELProbe.Tests
{
    // Probes on pseudo-terminals with the emulator at the other end, reached
    // by COM names as a host reaches a real probe.
    [TestFixture]
    public class EmulatedProbeTests
    {
        private static Exception Unwrap(Exception e)
        {
            var aggregate = e as AggregateException;
            return aggregate != null ? aggregate.Flatten().InnerExceptions[0] : e;
        }

        [Test]
        public void ReadsTheEmulatedFieldInEachUnitsWithItsText()
        {
            using (var line = new Emulator(1, "--model", "7124GRE", "--field", "3", "4", "12"))
            using (var probe = new Probe("QV-71xx", line.Com))
            {
                Assert.AreEqual("QV-7124 GRE", probe.Model);
                Reading r = probe.Read();
                Assert.AreEqual(new[] { 3f, 4f, 12f, 13f }, new[] { r.X, r.Y, r.Z, r.Combined });
                Assert.AreEqual("V/m", r.Units);
                probe.SetUnits(2);
                r = probe.Read();
                Assert.AreEqual(new[] { 9f, 16f, 144f, 169f }, new[] { r.X, r.Y, r.Z, r.Combined });
                Assert.AreEqual("(V/m)\u00b2", r.Units, "0xB2 decodes as the superscript two");
                Assert.AreEqual("X 9.000  Y 16.000  Z 144.000  combined 169.000 (V/m)\u00b2", r.ToString());
                Assert.AreEqual(75, probe.ReadBattery());
            }
        }

        // A 7124 GRE's ranges by the tops of its model's spans, in the units in
        // force, and the units of its electric group; a change shows as the one in force.
        [Test]
        public void ChoicesNameTheRangesAndUnitsOfA71xxAndTheOnesInForce()
        {
            using (var line = new Emulator(1, "--model", "7124GRE", "--field", "3", "4", "12"))
            using (var probe = new Probe("QV-71xx", line.Com))
            {
                probe.Read();
                Choices ranges = probe.RangeChoices();
                CollectionAssert.AreEqual(new[]
                {
                    "0 automatic", "1 range 1: up to 10 V/m", "2 range 2: up to 31.62 V/m", "3 range 3: up to 100 V/m",
                    "4 range 4: up to 316.2 V/m",
                }, ranges.Options.Select(c => c.ToString()));
                Assert.AreEqual(0, ranges.Current);
                Assert.AreEqual("automatic", ranges.InForce.Name);

                Choices units = probe.UnitsChoices();
                CollectionAssert.AreEqual(new[] { "1 V/m", "2 (V/m)\u00b2", "3 mW/cm\u00b2" },
                                          units.Options.Select(c => c.ToString()));
                Assert.AreEqual("V/m", units.InForce.Name);

                Assert.IsNull(units.Named("MW/cm\u00b2"), "mega is not milli");
                probe.SetUnits(units.Named("mW/cm\u00b2").Code);
                probe.SetRange(3);
                Assert.AreEqual(3, probe.UnitsChoices().Current);
                Assert.AreEqual(3, probe.RangeChoices().Current);
                StringAssert.EndsWith("mW/cm\u00b2", probe.RangeChoices().InForce.Name, "the ranges follow the units");
                Assert.IsNull(units.Named("A/m"));
            }
        }

        [Test]
        public void OverRangeThrowsWithTheReadingOrReturnsItWhenAsked()
        {
            using (var line = new Emulator(1, "--model", "7124GRE", "--field", "3000", "4000", "12000"))
            using (var probe = new Probe("QV-71xx", line.Com))
            {
                var error = Assert.Throws<OutOfRangeException>(() => probe.Read());
                Assert.AreEqual(26, error.Code);
                Assert.AreEqual(13000f, error.Reading.Combined);
                Assert.AreEqual(26, error.Reading.Status);

                Reading kept = probe.Read(conditions: true);
                Assert.AreEqual(26, kept.Status);
                Assert.AreEqual(13000f, kept.Combined);

                error = Assert.Throws<OutOfRangeException>(() => Catch(probe.ReadAsync()));
                Assert.AreEqual(26, error.Code);
                Assert.AreEqual(26, probe.ReadAsync(true, CancellationToken.None).Result.Status);
            }
        }

        // Rethrows what the task ended with, for Assert.Throws.
        private static Reading Catch(Task<Reading> task)
        {
            try
            {
                return task.Result;
            }
            catch (AggregateException e)
            {
                throw Unwrap(e);
            }
        }

        [Test]
        public void RawLineWritesAndReadsAndASilentLineIsAReadError()
        {
            using (var line = new Emulator(1, "--model", "echo"))
            using (var probe = new Probe("ComPort 9600,o,7,1", line.Com))
            {
                probe.Write("hello \u00b2\r");
                Assert.AreEqual("hello \u00b2", probe.ReadLine());
                Assert.AreEqual("hello \u00b2", probe.LastResponse());
                // The port driver reports a line read that timed out as 17.
                var error = Assert.Throws<NotConnectedException>(() => probe.ReadLine(100));
                Assert.AreEqual(17, error.Code);
            }
        }

        [Test]
        public void AProbeTooSlowToAnswerItsIdentificationTimesOut()
        {
            using (var line = new Emulator(1, "--model", "7124GRE", "--delay", "2000"))
            {
                var error = Assert.Throws<ProbeTimeoutException>(() => new Probe("QV-71xx", line.Com, "slow"));
                Assert.AreEqual(9, error.Code);
                Assert.IsFalse(Outside.Registered("slow"));
            }
        }

        [Test]
        public void DetectNamesTheProbeOnEachLineThatAnswers()
        {
            using (var line = new Emulator(1, "--model", "8310"))
            {
                IList<Detection> found = Library.Detect(new[] { line.Com, "COM198" });
                Assert.AreEqual(1, found.Count, "the port without a device answers nothing");
                Detection d = found[0];
                Assert.AreEqual(new object[] { line.Com, "QV-Any", "QV-8310", "00012345", 0 },
                                new object[] { d.Connection, d.Label, d.Model, d.SerialNumber, d.Status });
                Assert.IsFalse(Outside.Registered("detect"), "detection leaves no probe behind");
            }
        }

        [Test]
        public void CancellingAReadAsyncStopsTheWaitNotTheReading()
        {
            using (var line = new Emulator(1, "--model", "7124GRE", "--field", "3", "4", "12", "--delay", "100"))
            using (var probe = new Probe("QV-71xx", line.Com))
            using (var cancel = new CancellationTokenSource())
            {
                Task<Reading> reading = probe.ReadAsync(cancel.Token);
                cancel.Cancel();
                Assert.IsTrue(((IAsyncResult)reading).AsyncWaitHandle.WaitOne(TimeSpan.FromSeconds(30)));
                Assert.IsTrue(reading.IsCanceled, "the task ends cancelled: " + reading.Status);
                Assert.IsTrue(Outside.WaitFor(() => probe.IsComplete), "the reading never ended");
                Assert.AreEqual(13f, probe.Field().Combined, "the reading ran to its end");
                Assert.AreEqual(13f, probe.Read().Combined);
            }
        }

        // Probes on four lines read from four threads at once (and the
        // simulated probe beside them): each gets its own line's field.
        [Test]
        public void SeveralThreadsReadTheirOwnProbes()
        {
            using (var lines = new Emulator(4, "--model", "7124GRE", "--field", "3", "4", "12"))
            {
                var probes = lines.Coms.Select((com, i) => new Probe("QV-71xx", com, "thread" + i)).ToList();
                try
                {
                    var threads = probes.Select(p => Task.Run(() =>
                    {
                        var combined = new List<float>();
                        for (int i = 0; i < 5; i++)
                            combined.Add(i % 2 == 0 ? p.Read().Combined : p.ReadAsync().Result.Combined);
                        return combined;
                    })).ToList();
                    Task<Reading> simulated = Task.Run(() =>
                    {
                        using (var probe = new Probe(name: "beside"))
                            return probe.Read();
                    });
                    Assert.IsTrue(Task.WaitAll(threads.Cast<Task>().Concat(new[] { simulated }).ToArray(), TimeSpan.FromSeconds(120)));
                    foreach (var t in threads)
                        CollectionAssert.AreEqual(Enumerable.Repeat(13f, 5), t.Result);
                    Assert.AreEqual(10.628f, simulated.Result.X, 0.0015);
                }
                finally
                {
                    foreach (Probe p in probes)
                        p.Dispose();
                }
            }
        }

        // Two threads on one probe: each reading is right or refused as busy,
        // never another reading's numbers or a crash.
        [Test]
        public void TwoThreadsOnOneProbeGetRightReadingsOrBusy()
        {
            using (var line = new Emulator(1, "--model", "7124GRE", "--field", "3", "4", "12"))
            using (var probe = new Probe("QV-71xx", line.Com))
            {
                Func<List<object>> reader = () =>
                {
                    var results = new List<object>();
                    for (int i = 0; i < 6; i++)
                    {
                        try
                        {
                            results.Add(i % 2 == 0 ? probe.Read().Combined : probe.ReadAsync().Result.Combined);
                        }
                        catch (Exception e)
                        {
                            results.Add(Unwrap(e));
                        }
                    }
                    return results;
                };
                var both = new[] { Task.Run(reader), Task.Run(reader) };
                Assert.IsTrue(Task.WaitAll(both, TimeSpan.FromSeconds(120)));
                foreach (object result in both.SelectMany(t => t.Result))
                {
                    if (result is float)
                        Assert.AreEqual(13f, (float)result);
                    else
                        Assert.IsInstanceOf<BusyException>(result);
                }
            }
        }

        // The comparison's confirmation comes to the handler on the probe's
        // worker thread; Cancel at the first difference ends it, OK goes on.
        [Test]
        public void PromptHandlerSeesEachMismatchAndItsAnswerCounts()
        {
            string folder = Path.Combine(Path.GetTempPath(), "zelprobe-net-" + Guid.NewGuid().ToString("N"));
            Directory.CreateDirectory(folder);
            var prompts = new List<Tuple<string, string>>();
            bool answer = false;
            try
            {
                var fields = Enumerable.Range(0, 72).Select(i => i % 3 == 2 ? "0.90000" : i % 3 == 1 ? "0.12340" : "0.00000").ToArray();
                string same = Path.Combine(folder, "same.txt"), changed = Path.Combine(folder, "changed.txt");
                File.WriteAllText(same, string.Concat(fields.Select(f => f + "\r\n")));
                fields[4] = fields[7] = "0.01300";
                File.WriteAllText(changed, string.Concat(fields.Select(f => f + "\r\n")));
                using (var line = new Emulator(1, "--model", "8310CAL"))
                using (var probe = new Probe("QV-8310 ZEL-CAL", line.Com))
                {
                    probe.WriteCoefficients(same);
                    Library.SetPromptHandler((caption, text) =>
                    {
                        lock (prompts)
                            prompts.Add(Tuple.Create(caption, text));
                        return answer;
                    });
                    Assert.IsFalse(probe.CheckCoefficients(changed));
                    Assert.AreEqual(1, prompts.Count, "Cancel at the first difference ends the comparison");
                    answer = true;
                    prompts.Clear();
                    probe.CheckCoefficients(changed);
                    Assert.AreEqual(2, prompts.Count, "OK goes on to the second difference");
                    Assert.IsTrue(prompts.All(p => p.Item1.Length > 0 && p.Item2.Length > 0), "caption and text arrive");
                    Library.SetPromptHandler((caption, text) => { throw new InvalidOperationException("host fault"); });
                    Assert.IsFalse(probe.CheckCoefficients(changed), "a throwing handler counts as Cancel");
                }
            }
            finally
            {
                Library.SetPromptHandler(null);
                Directory.Delete(folder, true);
            }
        }

        [Test]
        public void PortLockScopeIsSetBeforeTheFirstProbeOnly()
        {
            Assert.AreEqual(PortLockScope.Process, Library.PortLockScope);
            try
            {
                Library.PortLockScope = PortLockScope.Port;
                Assert.AreEqual(PortLockScope.Port, Library.PortLockScope);
                using (var line = new Emulator(2, "--model", "7124GRE", "--field", "3", "4", "12"))
                using (var a = new Probe("QV-71xx", line.Coms[0]))
                using (var b = new Probe("QV-71xx", line.Coms[1]))
                {
                    var error = Assert.Throws<BusyException>(() => Library.PortLockScope = PortLockScope.Process);
                    Assert.AreEqual(7, error.Code);
                    Assert.AreEqual(13f, a.Read().Combined);
                    Assert.AreEqual(13f, b.Read().Combined);
                }
            }
            finally
            {
                Library.PortLockScope = PortLockScope.Process;
            }
        }
    }
}
