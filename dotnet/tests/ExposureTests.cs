using System;
using System.Linq;
using NUnit.Framework;

namespace ZELProbe.Tests
{
    // The exposure calls need no probe: levels against the guidelines' formulas
    // worked out by hand, averages of series whose answer is known, refusals.
    [TestFixture]
    public class ExposureTests
    {
        // standard, quantity, frequency, level, averaging seconds, plane-wave equivalent
        public static readonly object[] Levels =
        {
            new object[] { "icnirp-2020-public", ExposureQuantity.E, "900MHz", 1.375 * Math.Sqrt(900), 1800.0, false },
            new object[] { "icnirp-2020-public", ExposureQuantity.H, "900 MHz", 0.0037 * Math.Sqrt(900), 1800.0, false },
            new object[] { "icnirp-2020-public", ExposureQuantity.S, "0.9GHz", 900.0 / 200, 1800.0, false },
            // 900/1500 mW/cm2 = 0.6 mW/cm2 = 6 W/m2; no E in the band, so E = sqrt(S * 120 pi).
            new object[] { "fcc-public", ExposureQuantity.S, "900e6", 6.0, 1800.0, false },
            new object[] { "fcc-public", ExposureQuantity.E, "900000000", Math.Sqrt(6.0 * 120 * Math.PI), 1800.0, true },
            new object[] { "fcc-occupational", ExposureQuantity.S, "900MHz", 30.0, 360.0, false },
        };

        [TestCaseSource("Levels")]
        public void ReferenceLevelIsTheGuidelinesFormula(string standard, ExposureQuantity quantity, string frequency,
                                                         double level, double seconds, bool planeWave)
        {
            ExposureLevel got = Exposure.ReferenceLevel(standard, quantity, frequency);
            Assert.AreEqual(level, got.Value, level * 1e-9);
            Assert.AreEqual(seconds, got.AveragingSeconds, 1e-9);
            Assert.AreEqual(planeWave, got.PlaneWave);
            Assert.AreEqual(Exposure.UnitsOf(quantity), got.Units);
            Assert.AreEqual(planeWave, got.Source.Contains("plane-wave equivalent"), got.Source);
            StringAssert.StartsWith(standard.StartsWith("fcc") ? "47 CFR" : "ICNIRP 2020", got.Source);
        }

        [Test]
        public void StandardsUnitsAndFrequenciesAreTheLibrarys()
        {
            var ids = Exposure.Standards().Select(s => s.Id).ToArray();
            CollectionAssert.AreEqual(new[]
            {
                "icnirp-1998-public", "icnirp-1998-occupational", "icnirp-2020-public", "icnirp-2020-occupational",
                "icnirp-2020-local-public", "icnirp-2020-local-occupational", "fcc-public", "fcc-occupational",
            }, ids);
            Assert.IsTrue(Exposure.Standards().All(s => s.Title.Length > 0));

            // A probe's units texts, the squared ones with the code page's 0xB2.
            foreach (var c in new[] { Tuple.Create("V/m", ExposureQuantity.E, 1.0), Tuple.Create("mW/cm\u00b2", ExposureQuantity.S, 10.0),
                                      Tuple.Create("mA/m", ExposureQuantity.H, 0.001) })
            {
                ExposureUnits u = Exposure.QuantityOfUnits(c.Item1);
                Assert.AreEqual(c.Item2, u.Quantity, c.Item1);
                Assert.AreEqual(c.Item3, u.ToSI, 1e-12, c.Item1);
            }
            Assert.AreEqual(2.45e9, Exposure.ParseFrequency("2.45 GHz"), 1e-3);
            Assert.AreEqual(150e3, Exposure.ParseFrequency("150kHz"), 1e-9);
            Assert.AreEqual("", Exposure.Explain("icnirp-2020-public", "V/m", "900MHz"));

            // Level in the quantity's SI units: mW/cm2 readings are measured against W/m2.
            Assert.AreEqual(6.0, Exposure.ReferenceLevel("fcc-public", "mW/cm\u00b2", "900MHz").Value, 1e-9);
            Assert.AreEqual(Math.Sqrt((3.0 * 3 + 4 * 4) / 2), Exposure.SpatialAverage(ExposureQuantity.E, new[] { 3.0, 4.0 }), 1e-12);
            Assert.AreEqual(3.5, Exposure.SpatialAverage(ExposureQuantity.S, new[] { 3.0, 4.0 }), 1e-12);
        }

        // 10 V/m for the first half of a 6-minute window, 50 V/m for the second:
        // the root of the mean of the squares, sqrt((100 + 2500) / 2) = sqrt(1300).
        [Test]
        public void AStepHalfwayThroughTheWindowAveragesTheSquares()
        {
            double reference = 1.375 * Math.Sqrt(900);
            using (var a = new Assessment(ExposureQuantity.E, reference, 360))
            {
                a.Add(0, 10);
                a.Add(180, 50);
                ExposureAverage average = a.Average(360);
                Assert.AreEqual(Math.Sqrt(1300), average.Value, 1e-9);
                Assert.AreEqual(1.0, average.Coverage, 1e-12);
                Assert.IsFalse(average.Partial);
                Assert.AreEqual(100 * Math.Sqrt(1300) / reference, average.Percent, 1e-9);
                Assert.AreEqual(1300 / (reference * reference), average.Ratio, 1e-9);

                // The series ends at its last reading: one at the window's end makes
                // the window wholly its own for the maximum.
                a.Add(360, 10);
                ExposureMaximum max = a.Maximum();
                Assert.AreEqual(new[] { 50.0, 180.0 }, new[] { max.Instant, max.InstantAt });
                Assert.AreEqual(Math.Sqrt(1300), max.Average, 1e-9);
                Assert.AreEqual(360.0, max.AverageAt, 1e-9);

                ExposureTotals totals = a.Totals();
                Assert.AreEqual(3, totals.Readings);
                Assert.AreEqual(0, totals.Gaps);
                Assert.AreEqual(180.0, totals.TimeAbove, 1e-9, "50 V/m is above 41.25 V/m from 180 s on");
                Assert.AreEqual(360.0, totals.Covered, 1e-9);
                Assert.AreEqual(200.0, a.Percent(2 * reference).Percent, 1e-9);
                Assert.AreEqual(4.0, a.Percent(2 * reference).Ratio, 1e-9);
            }
        }

        // Readings in mW/cm2 go in and come out in those units; a failed reading
        // leaves a gap that the coverage shows.
        [Test]
        public void ForStandardWorksInTheProbesUnitsAndCountsGaps()
        {
            using (var a = Assessment.ForStandard("fcc-occupational", "mW/cm\u00b2", 900e6))
            {
                Assert.AreEqual(30.0, a.Reference, 1e-9);
                Assert.AreEqual(360.0, a.WindowSeconds, 1e-9);
                Assert.AreEqual(10.0, a.Scale);
                Assert.AreEqual(30.0, a.Level.Value, 1e-9);
                a.Add(0, 1.5);             // 15 W/m2
                a.Add(90, 0, false);       // a gap from 90 s to 180 s
                a.Add(180, double.NaN);    // and one from 180 s to 270 s
                a.Add(270, 1.5);
                ExposureAverage average = a.Average(360);
                Assert.AreEqual(1.5, average.Value, 1e-9, "the mean of the covered time, in mW/cm2");
                Assert.AreEqual(0.5, average.Coverage, 1e-12);
                Assert.IsTrue(average.Partial);
                Assert.AreEqual(50.0, average.Percent, 1e-9);
                Assert.AreEqual(2, a.Totals().Gaps);
            }
        }

        // Readings at 60 s between 20 V/m at 0 s and at 120 s, in a 120 s window:
        // of readings at one time the highest holds (60 V/m for the second minute,
        // sqrt((400 + 3600) / 2) = 44.72 V/m), and a value that is no field is a
        // gap (the first minute's 20 V/m over half the window).
        public static readonly object[] AtOneTime =
        {
            new object[] { new[] { 10.0, 60.0 }, Math.Sqrt(2000), 1.0 },
            new object[] { new[] { 60.0, 10.0 }, Math.Sqrt(2000), 1.0 },
            new object[] { new[] { 60.0, double.NaN }, Math.Sqrt(2000), 1.0 },
            new object[] { new[] { -60.0 }, 20.0, 0.5 },
            new object[] { new[] { 1e200 }, 20.0, 0.5 },
        };

        [TestCaseSource("AtOneTime")]
        public void OfReadingsAtOneTimeTheHighestHoldsAndNoFieldIsAGap(double[] readings, double value,
                                                                        double coverage)
        {
            using (var a = new Assessment(ExposureQuantity.E, 41.25, 120))
            {
                a.Add(0, 20);
                foreach (double r in readings) a.Add(60, r);
                a.Add(120, 20);
                ExposureAverage average = a.Average(120);
                Assert.AreEqual(value, average.Value, 1e-9);
                Assert.AreEqual(coverage, average.Coverage, 1e-12);
                Assert.AreEqual(120 * coverage, a.Totals().Covered, 1e-9);
            }
        }

        // Each refusal throws with the library's reason; an assessment disposed
        // is a disposed object, and disposing twice is harmless.
        [Test]
        public void RefusalsAreExposureExceptionsWithTheLibrarysReason()
        {
            var refused = new TestDelegate[]
            {
                () => Exposure.ReferenceLevel("icnirp-2031-public", ExposureQuantity.E, 900e6),
                () => Exposure.ReferenceLevel("fcc-public", ExposureQuantity.S, "1 kHz"),
                () => Exposure.ParseFrequency("nine hundred"),
                () => Exposure.QuantityOfUnits("(V/m)\u00b2"),
                () => Assessment.ForStandard("icnirp-2020-public", "%", "900MHz"),
            };
            foreach (TestDelegate call in refused)
            {
                var error = Assert.Throws<ExposureException>(call);
                Assert.AreEqual(11, error.Code);
                Assert.IsNotEmpty(error.Message);
            }
            Assert.AreEqual(Exposure.Explain("icnirp-2031-public"),
                            Assert.Throws<ExposureException>(() => Exposure.ReferenceLevel("icnirp-2031-public", "V/m", "900MHz")).Text);
            Assert.AreEqual(Exposure.Explain(frequency: "nine hundred"),
                            Assert.Throws<ExposureException>(() => Exposure.ParseFrequency("nine hundred")).Text);
            Assert.IsNotEmpty(Exposure.Explain("fcc-public", "V/m", "1 kHz"));

            Assert.Throws<ExposureException>(() => Exposure.ReferenceLevel("fcc-public", ExposureQuantity.E, double.NaN));
            Assert.Throws<ExposureException>(() => Exposure.SpatialAverage(ExposureQuantity.E, new double[0]));
            Assert.Throws<ExposureException>(() => Exposure.SpatialAverage(ExposureQuantity.E, new[] { 1.0, double.PositiveInfinity }));
            Assert.Throws<ExposureException>(() => new Assessment(ExposureQuantity.E, 41.25, 0));
            Assert.Throws<ExposureException>(() => new Assessment(ExposureQuantity.E, -1, 360));

            var a = new Assessment(ExposureQuantity.E, 41.25, 360);
            a.Add(10, 1);
            Assert.Throws<ExposureException>(() => a.Add(5, 1), "a reading before the last");
            a.Average(20);
            Assert.Throws<ExposureException>(() => a.Average(15), "an average before the last query");
            a.Dispose();
            a.Dispose();
            Assert.Throws<ObjectDisposedException>(() => a.Add(30, 1));
            Assert.Throws<ObjectDisposedException>(() => a.Totals());
        }
        // Over a band a broadband probe may see, the strictest level: worked out by hand from the
        // bands. ICNIRP 2020 gives 27.7 V/m from 30 to 400 MHz and 1.375 sqrt(f) above, 27.5 V/m
        // just above 400 MHz; ICNIRP 1998 averages over 68 / f^1.05 min above 10 GHz.
        public static readonly object[] Ranges =
        {
            new object[] { "icnirp-2020-public", "V/m", "80MHz-6GHz", 27.5, 400e6, 1800.0 },
            new object[] { "icnirp-2020-public", "A/m", "80 MHz - 6 GHz", 0.073, 80e6, 1800.0 },
            new object[] { "icnirp-1998-public", "V/m", "900MHz-30GHz", 41.25, 900e6, 60 * 68 / Math.Pow(30, 1.05) },
            new object[] { "icnirp-2020-public", "V/m", "900MHz", 41.25, 900e6, 1800.0 },
        };

        [TestCaseSource("Ranges")]
        public void ARangeTakesItsLowestLevelAndSaysWhere(string standard, string units, string frequency, double level,
                                                          double at, double seconds)
        {
            ExposureLevel got = Exposure.ReferenceLevel(standard, units, frequency);
            Assert.AreEqual(level, got.Value, level * 1e-9);
            Assert.AreEqual(at, got.AtHertz, at * 1e-12);
            Assert.AreEqual(seconds, got.AveragingSeconds, 1e-9);
            Assert.AreEqual(frequency.Contains("-"), got.Source.Contains("lowest over"), got.Source);
            using (var a = Assessment.ForStandard(standard, units, frequency))
                Assert.AreEqual(level, a.Reference, level * 1e-9);
            var refused = Assert.Throws<ExposureException>(() => Exposure.ReferenceLevel(standard, units, "50kHz-6GHz"));
            StringAssert.Contains("leaves the bands of " + standard, refused.Text);
        }

        // Bounds by hand: 2 dB is 10^0.1 = 1.258925 on a field strength, 10^0.2 = 1.584893 on a
        // power density; 25 % is 20 log10 1.25 dB, a factor 1.25 on a field strength.
        public static readonly object[] Decisions =
        {
            new object[] { ExposureQuantity.E, 85.0, "2dB", null, "conditionally within", 85 / 1.258925, 85 * 1.258925 },
            new object[] { ExposureQuantity.E, 85.0, "2dB", "guard-band", "exceeds", 85 / 1.258925, 85 * 1.258925 },
            new object[] { ExposureQuantity.E, 85.0, "2dB", "simple", "within", 85 / 1.258925, 85 * 1.258925 },
            new object[] { ExposureQuantity.E, 110.0, "2dB", null, "conditionally exceeds", 110 / 1.258925, 110 * 1.258925 },
            new object[] { ExposureQuantity.E, 130.0, "2dB", null, "exceeds", 130 / 1.258925, 130 * 1.258925 },
            new object[] { ExposureQuantity.S, 70.0, "2dB", null, "conditionally within", 70 / 1.584893, 70 * 1.584893 },
            new object[] { ExposureQuantity.E, 85.0, "25%", null, "conditionally within", 68.0, 106.25 },
            new object[] { ExposureQuantity.E, 85.0, null, null, "within", 85.0, 85.0 },
        };

        [TestCaseSource("Decisions")]
        public void DecisionsComeFromTheLibrary(ExposureQuantity quantity, double value, string uncertainty, string rule,
                                                string words, double lower, double upper)
        {
            ExposureRule? chosen = null;
            if (rule != null)
                chosen = (ExposureRule)Exposure.Rules().IndexOf(rule);
            ExposureDecision d = Exposure.Decide(quantity, value, 100.0, uncertainty, chosen);
            Assert.AreEqual(words, d.Words);
            Assert.AreEqual(lower, d.Lower, lower * 1e-6);
            Assert.AreEqual(upper, d.Upper, upper * 1e-6);
            Assert.AreEqual(chosen ?? (uncertainty == null ? ExposureRule.Simple : ExposureRule.NonBinary), d.Rule);
        }

        [Test]
        public void NothingMeasuredIsNotDecided()
        {
            ExposureDecision d = Exposure.Decide(ExposureQuantity.E, double.NaN, 100.0, "2dB");
            Assert.AreEqual(ExposureStatement.NotDecided, d.Statement);
            Assert.AreEqual("no statement", d.Guidance);
            Assert.IsTrue(double.IsNaN(d.Lower) && double.IsNaN(d.Upper));
            // An exposure ratio widens as a power: 0.6 * 10^0.3 = 1.197 passes 1.
            d = Exposure.Decide(ExposureQuantity.E, 0.6, 1.0, 3.0, ExposureRule.NonBinary, ratio: true);
            Assert.AreEqual(ExposureStatement.ConditionallyWithin, d.Statement);
            Assert.AreEqual("conditional pass", d.Guidance);
            CollectionAssert.AreEqual(new[] { "simple", "guard-band", "non-binary" }, Exposure.Rules());
            Assert.Throws<ExposureException>(() => Exposure.ParseUncertainty("2"));
            Assert.Throws<ExposureException>(() => Exposure.Decide(ExposureQuantity.E, 1.0, 0.0, "2dB"));
        }
    }
}
