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
    }
}
