using System;
using System.Collections.Generic;
using System.Globalization;
using System.Linq;

namespace ZELProbe
{
    /// <summary>The quantities reference levels are given for, numbered as the library numbers
    /// them; values are always in their SI units.</summary>
    public enum ExposureQuantity
    {
        /// <summary>Electric field strength, V/m.</summary>
        E = 1,
        /// <summary>Magnetic field strength, A/m.</summary>
        H = 2,
        /// <summary>Power density, W/m2.</summary>
        S = 3,
    }

    /// <summary>A refused standard, units, frequency or reading. <see cref="ZelProbeException.Text"/>
    /// is the library's reason (ZELX_ExposureExplain) where it gives one; the code is the
    /// library's 11.</summary>
    public class ExposureException : ZelProbeException
    {
        /// <summary>A refusal with this reason.</summary>
        public ExposureException(string reason) : base(11, reason) { }
    }

    /// <summary>A standard the library knows: its id (the argument the other calls take) and
    /// its title.</summary>
    public sealed class ExposureStandard
    {
        internal ExposureStandard(string id, string title)
        {
            Id = id;
            Title = title;
        }

        /// <summary>For example "icnirp-2020-public".</summary>
        public string Id { get; }
        /// <summary>The standard's title.</summary>
        public string Title { get; }
    }

    /// <summary>What a units text measures and the factor from those units to SI units.</summary>
    public struct ExposureUnits
    {
        internal ExposureUnits(ExposureQuantity quantity, double toSI)
        {
            Quantity = quantity;
            ToSI = toSI;
        }

        /// <summary>E, H or S.</summary>
        public ExposureQuantity Quantity { get; }
        /// <summary>The factor to V/m, A/m or W/m2 (10 for "mW/cm²", 0.001 for "mA/m").</summary>
        public double ToSI { get; }
    }

    /// <summary>A standard's reference level for a quantity at a frequency.</summary>
    public sealed class ExposureLevel
    {
        internal ExposureLevel(double value, ExposureQuantity quantity, double averagingSeconds, bool planeWave,
                               string source, double atHertz)
        {
            AtHertz = atHertz;
            Value = value;
            Quantity = quantity;
            AveragingSeconds = averagingSeconds;
            PlaneWave = planeWave;
            Source = source;
        }

        /// <summary>The level, in <see cref="Units"/>.</summary>
        public double Value { get; }
        /// <summary>The SI units of the quantity: "V/m", "A/m" or "W/m2".</summary>
        public string Units { get { return Exposure.UnitsOf(Quantity); } }
        /// <summary>The quantity the level is for.</summary>
        public ExposureQuantity Quantity { get; }
        /// <summary>The standard's averaging time at the frequency, seconds.</summary>
        public double AveragingSeconds { get; }
        /// <summary>True when the standard gives no value for this quantity in the band and the
        /// level is the plane-wave equivalent of the one it gives.</summary>
        public bool PlaneWave { get; }
        /// <summary>The publication's table and band; for a range, also where its lowest level is
        /// reached.</summary>
        public string Source { get; }
        /// <summary>The frequency of the level, hertz: for a range, the lowest where the level is
        /// reached.</summary>
        public double AtHertz { get; }
    }

    /// <summary>The decision rules, numbered as the library numbers them; the guard band is as
    /// wide as the uncertainty.</summary>
    public enum ExposureRule
    {
        /// <summary>Within when the value is at or below the limit.</summary>
        Simple = 0,
        /// <summary>Within only when the upper bound is at or below the limit.</summary>
        GuardBand = 1,
        /// <summary>Within, exceeds, or conditionally either.</summary>
        NonBinary = 2,
    }

    /// <summary>The statements of a decision, numbered as the library numbers them.</summary>
    public enum ExposureStatement
    {
        /// <summary>Within the limit.</summary>
        Within = 0,
        /// <summary>Exceeds the limit.</summary>
        Exceeds = 1,
        /// <summary>The value is within, its upper bound is not.</summary>
        ConditionallyWithin = 2,
        /// <summary>The value exceeds, its lower bound does not.</summary>
        ConditionallyExceeds = 3,
        /// <summary>Nothing was measured.</summary>
        NotDecided = 4,
    }

    /// <summary>A statement of compliance with a limit, made by the library.</summary>
    public sealed class ExposureDecision
    {
        internal ExposureDecision(ExposureStatement statement, string words, string guidance, double lower,
                                  double upper, ExposureRule rule, double decibels)
        {
            Statement = statement;
            Words = words;
            Guidance = guidance;
            Lower = lower;
            Upper = upper;
            Rule = rule;
            Decibels = decibels;
        }

        /// <summary>The statement.</summary>
        public ExposureStatement Statement { get; }
        /// <summary>The statement in words: "conditionally within".</summary>
        public string Words { get; }
        /// <summary>ILAC-G8's term for it: "conditional pass".</summary>
        public string Guidance { get; }
        /// <summary>The value's lower bound (NaN when not decided).</summary>
        public double Lower { get; }
        /// <summary>The value's upper bound (NaN when not decided).</summary>
        public double Upper { get; }
        /// <summary>The rule that decided.</summary>
        public ExposureRule Rule { get; }
        /// <summary>The expanded uncertainty the bounds used, dB.</summary>
        public double Decibels { get; }
    }

    /// <summary>The average of a window. Without a reading in the window the value, percent and
    /// ratio are NaN and the coverage 0.</summary>
    public struct ExposureAverage
    {
        internal ExposureAverage(double value, double coverage, double percent, double ratio)
        {
            Value = value;
            Coverage = coverage;
            Percent = percent;
            Ratio = ratio;
        }

        /// <summary>The average, in the assessment's units.</summary>
        public double Value { get; }
        /// <summary>The share 0 to 1 of the window that valid readings cover.</summary>
        public double Coverage { get; }
        /// <summary>100 times the average over the reference level (NaN without one).</summary>
        public double Percent { get; }
        /// <summary>The exposure ratio: (average / level)² for E and H, average / level for S.</summary>
        public double Ratio { get; }
        /// <summary>True when valid readings do not cover the whole window.</summary>
        public bool Partial { get { return Coverage < 1.0; } }
    }

    /// <summary>The maxima of an assessment so far; NaN where not known yet.</summary>
    public struct ExposureMaximum
    {
        internal ExposureMaximum(double instant, double instantAt, double average, double averageAt,
                                 double averageCoverage)
        {
            Instant = instant;
            InstantAt = instantAt;
            Average = average;
            AverageAt = averageAt;
            AverageCoverage = averageCoverage;
        }

        /// <summary>The highest valid reading.</summary>
        public double Instant { get; }
        /// <summary>Its time.</summary>
        public double InstantAt { get; }
        /// <summary>The highest average of a window wholly within the series (of the whole series
        /// while it is shorter than a window).</summary>
        public double Average { get; }
        /// <summary>The end of that window.</summary>
        public double AverageAt { get; }
        /// <summary>That window's coverage, 1 when fully covered.</summary>
        public double AverageCoverage { get; }
    }

    /// <summary>Counts and times of an assessment so far.</summary>
    public struct ExposureTotals
    {
        internal ExposureTotals(int readings, int gaps, double timeAbove, double covered)
        {
            Readings = readings;
            Gaps = gaps;
            TimeAbove = timeAbove;
            Covered = covered;
        }

        /// <summary>Readings added.</summary>
        public int Readings { get; }
        /// <summary>Gaps among them (failed readings, or values that are no measured field).</summary>
        public int Gaps { get; }
        /// <summary>Seconds a reading above the reference level held.</summary>
        public double TimeAbove { get; }
        /// <summary>Seconds valid readings held.</summary>
        public double Covered { get; }
    }

    /// <summary>A value against an assessment's reference level.</summary>
    public struct ExposurePercent
    {
        internal ExposurePercent(double percent, double ratio)
        {
            Percent = percent;
            Ratio = ratio;
        }

        /// <summary>100 times the value over the level (NaN without one).</summary>
        public double Percent { get; }
        /// <summary>(value / level)² for E and H, value / level for S.</summary>
        public double Ratio { get; }
    }

    /// <summary>The exposure guidelines' reference levels and what goes with them, computed by
    /// the library exactly as <c>zelprobe exposure</c> computes them. None of these calls needs
    /// a probe; any thread may make them. Frequencies are hertz, or texts such as "900MHz" or
    /// "2.45 GHz". A refusal throws <see cref="ExposureException"/> with the library's
    /// reason.</summary>
    public static class Exposure
    {
        /// <summary>The SI units of a quantity: "V/m", "A/m" or "W/m2".</summary>
        public static string UnitsOf(ExposureQuantity quantity)
        {
            switch (quantity)
            {
                case ExposureQuantity.E: return "V/m";
                case ExposureQuantity.H: return "A/m";
                case ExposureQuantity.S: return "W/m2";
                default: throw new ArgumentOutOfRangeException("quantity");
            }
        }

        /// <summary>Every standard the library knows, in the library's order.</summary>
        public static IList<ExposureStandard> Standards()
        {
            var found = new List<ExposureStandard>();
            byte[] id = new byte[64], title = new byte[256];
            while (Native.ZELX_ExposureStandard(found.Count, id, id.Length, title, title.Length) == 0)
                found.Add(new ExposureStandard(Ansi.Decode(id), Ansi.Decode(title)));
            return found.AsReadOnly();
        }

        // Null stays null: the library leaves that part out.
        private static byte[] Bytes(string text, string what)
        {
            return text == null ? null : Ansi.Encode(text, what);
        }

        // A frequency as the library reads it back exactly.
        private static string Text(double hertz)
        {
            return hertz.ToString("R", CultureInfo.InvariantCulture);
        }

        /// <summary>Why the library refuses this combination, or "" when it is fine. Each part may
        /// be null to leave it out; the units decide the quantity checked (else E).</summary>
        public static string Explain(string standard = null, string units = null, string frequency = null)
        {
            var buffer = new byte[512];
            Native.ZELX_ExposureExplain(Bytes(standard, "standard"), Bytes(units, "units"),
                                        Bytes(frequency, "frequency"), buffer, buffer.Length);
            return Ansi.Decode(buffer);
        }

        private static ExposureException Refuse(string fallback, string standard = null, string units = null,
                                                string frequency = null)
        {
            string reason = Explain(standard, units, frequency);
            return new ExposureException(reason.Length > 0 ? reason : fallback);
        }

        /// <summary>Hertz from a text such as "900000000", "900e6", "900MHz" or "2.45 GHz".</summary>
        public static double ParseFrequency(string frequency)
        {
            double hertz;
            if (Native.ZELX_ExposureParseFrequency(Ansi.Encode(frequency, "frequency"), out hertz) != 0)
                throw Refuse(string.Format("\"{0}\" is not a frequency", frequency), frequency: frequency);
            return hertz;
        }

        /// <summary>The quantity a probe's units text measures and its factor to SI units.</summary>
        public static ExposureUnits QuantityOfUnits(string units)
        {
            int quantity;
            double toSI;
            if (Native.ZELX_ExposureUnits(Ansi.Encode(units, "units"), out quantity, out toSI) != 0)
                throw Refuse(string.Format("the units \"{0}\" are not a field strength or a power density", units),
                             units: units);
            return new ExposureUnits((ExposureQuantity)quantity, toSI);
        }

        /// <summary>The band "80MHz-6GHz" (or "400-2000MHz", or one frequency: low equals high) as
        /// hertz.</summary>
        public static void ParseFrequencyRange(string frequency, out double lowHertz, out double highHertz)
        {
            if (Native.ZELX_ExposureParseFrequencyRange(Ansi.Encode(frequency, "frequency"), out lowHertz,
                                                        out highHertz) != 0)
                throw Refuse(string.Format("\"{0}\" is not a frequency range", frequency), frequency: frequency);
        }

        /// <summary>The reference level of a standard for a quantity at a frequency in hertz.</summary>
        public static ExposureLevel ReferenceLevel(string standard, ExposureQuantity quantity, double hertz)
        {
            return ReferenceLevel(standard, quantity, hertz, hertz);
        }

        /// <summary>The strictest reference level of a standard for a quantity over a band of
        /// frequencies in hertz, for a broadband probe: the lowest level of the band, the shortest
        /// averaging time, and <see cref="ExposureLevel.AtHertz"/> where the level is reached.</summary>
        public static ExposureLevel ReferenceLevel(string standard, ExposureQuantity quantity, double lowHertz,
                                                   double highHertz)
        {
            foreach (double hertz in new[] { lowHertz, highHertz })
                if (double.IsNaN(hertz) || double.IsInfinity(hertz) || hertz <= 0)
                    throw new ExposureException(string.Format(CultureInfo.InvariantCulture,
                                                              "the frequency {0} is not above zero", hertz));
            byte[] id = Ansi.Encode(standard, "standard");
            double level, seconds, at;
            int planeWave;
            if (Native.ZELX_ExposureReferenceLevelOver(id, (int)quantity, lowHertz, highHertz, out level, out seconds,
                                                       out planeWave, out at) != 0)
            {
                string text = lowHertz == highHertz ? Text(lowHertz) : Text(lowHertz) + "-" + Text(highHertz);
                throw Refuse(string.Format(CultureInfo.InvariantCulture, "{0} gives no level for {1} at {2} Hz",
                                           standard, quantity, text),
                             standard, UnitsOf(quantity), text);
            }
            var source = new byte[512];
            Native.ZELX_ExposureSourceOver(id, (int)quantity, lowHertz, highHertz, source, source.Length);
            return new ExposureLevel(level, quantity, seconds, planeWave != 0, Ansi.Decode(source), at);
        }

        /// <summary>The reference level of a standard for a quantity at a frequency text, or the
        /// strictest over a range text ("80MHz-6GHz").</summary>
        public static ExposureLevel ReferenceLevel(string standard, ExposureQuantity quantity, string frequency)
        {
            double low, high;
            ParseFrequencyRange(frequency, out low, out high);
            return ReferenceLevel(standard, quantity, low, high);
        }

        /// <summary>The reference level for what a units text measures (the level is in the
        /// quantity's SI units, see <see cref="ExposureLevel.Units"/>), at a frequency or over a
        /// range.</summary>
        public static ExposureLevel ReferenceLevel(string standard, string units, string frequency)
        {
            return ReferenceLevel(standard, QuantityOfUnits(units).Quantity, frequency);
        }

        /// <summary>The decision rules: their ids ("simple", "guard-band", "non-binary") in the
        /// library's order, numbered as <see cref="ExposureRule"/>.</summary>
        public static IList<string> Rules()
        {
            var found = new List<string>();
            var id = new byte[32];
            while (Native.ZELX_ExposureRule(found.Count, id, id.Length, null, 0) == 0)
                found.Add(Ansi.Decode(id));
            return found.AsReadOnly();
        }

        /// <summary>The expanded uncertainty (coverage factor 2) in dB from "2dB" or "25%" (20
        /// log10(1 + U/100) dB).</summary>
        public static double ParseUncertainty(string uncertainty)
        {
            double decibels;
            if (Native.ZELX_ExposureParseUncertainty(Ansi.Encode(uncertainty, "uncertainty"), out decibels,
                                                     IntPtr.Zero) != 0)
                throw new ExposureException(string.Format(
                    "\"{0}\" is not an uncertainty (write it in dB, as 2dB, or in percent of the field, as 25%)",
                    uncertainty));
            return decibels;
        }

        /// <summary>Whether value lies within limit, decided by the library with an expanded
        /// uncertainty in dB (0 for none). The quantity says how the uncertainty widens the value:
        /// E and H (and their percent of a level) by 10^(U/20), S (and its percent) by 10^(U/10);
        /// ratio true for an exposure ratio, widened as a power. A NaN value is not decided.</summary>
        public static ExposureDecision Decide(ExposureQuantity quantity, double value, double limit,
                                              double decibels, ExposureRule rule, bool ratio = false)
        {
            int statement;
            double lower, upper;
            if (Native.ZELX_ExposureDecide(ratio ? 4 : (int)quantity, value, limit, decibels, (int)rule,
                                           out statement, out lower, out upper) != 0)
                throw new ExposureException(
                    "a decision needs a limit above 0, an uncertainty of 0 dB or more and a value finite or NaN");
            byte[] words = new byte[32], guidance = new byte[32];
            Native.ZELX_ExposureStatement(statement, words, words.Length, guidance, guidance.Length);
            return new ExposureDecision((ExposureStatement)statement, Ansi.Decode(words), Ansi.Decode(guidance),
                                        lower, upper, rule, decibels);
        }

        /// <summary><see cref="Decide(ExposureQuantity, double, double, double, ExposureRule, bool)"/>
        /// with the uncertainty as text ("2dB", "25%"; null for none) and the rule by default:
        /// simple acceptance without an uncertainty, non-binary with one.</summary>
        public static ExposureDecision Decide(ExposureQuantity quantity, double value, double limit,
                                              string uncertainty = null, ExposureRule? rule = null)
        {
            double decibels = uncertainty == null ? 0.0 : ParseUncertainty(uncertainty);
            ExposureRule chosen = rule ?? (uncertainty == null ? ExposureRule.Simple : ExposureRule.NonBinary);
            return Decide(quantity, value, limit, decibels, chosen);
        }

        /// <summary>The spatial average of one value per measurement point, in SI units: the root
        /// of the mean of the squares for E and H, the mean for S.</summary>
        public static double SpatialAverage(ExposureQuantity quantity, IEnumerable<double> values)
        {
            if (values == null)
                throw new ArgumentNullException("values");
            double[] points = values.ToArray();
            double average;
            // The library takes a pointer even for no points (and refuses them).
            if (Native.ZELX_ExposureSpatialAverage((int)quantity, points.Length > 0 ? points : new double[1],
                                                   points.Length, out average) != 0)
                throw new ExposureException("a spatial average needs at least one value, every one finite");
            return average;
        }
    }

    /// <summary>A sliding average and the figures of a series of readings against a reference
    /// level, kept by the library. Values go in and come out in the assessment's units (those of
    /// <see cref="ForStandard(string, string, string)"/>, else SI units); times are seconds on any
    /// fixed scale. The library serialises calls from several threads.
    /// <see cref="Dispose"/> destroys it (a finalizer does for an assessment nobody disposed);
    /// calls after that throw <see cref="ObjectDisposedException"/>.</summary>
    public sealed class Assessment : IDisposable
    {
        private readonly ExposureHandle handle;

        /// <summary>An assessment of a quantity against a reference level in its SI units (0 for
        /// none: percent and ratio are then NaN), over a window of windowSeconds; readings are
        /// multiplied by scale on the way in and divided by it on the way out.</summary>
        public Assessment(ExposureQuantity quantity, double reference = 0.0, double windowSeconds = 360.0,
                          double scale = 1.0)
        {
            if (double.IsNaN(scale) || double.IsInfinity(scale) || scale <= 0)
                throw new ExposureException("an assessment's scale must be a number above 0");
            Quantity = quantity;
            Reference = reference;
            WindowSeconds = windowSeconds;
            Scale = scale;
            if (Native.ZELX_ExposureCreate((int)quantity, reference, windowSeconds, out handle) != 0)
            {
                handle.Dispose();
                throw new ExposureException(
                    "an assessment needs E, H or S, a window above 0 s and a reference level of 0 or more");
            }
        }

        /// <summary>An assessment of readings in units (a probe's units text) against the
        /// standard's level and averaging time at frequency (or the strictest over a range such as
        /// "80MHz-6GHz"). Readings go in and averages come out in those units.</summary>
        public static Assessment ForStandard(string standard, string units, string frequency)
        {
            ExposureUnits measured = Exposure.QuantityOfUnits(units);
            ExposureLevel level = Exposure.ReferenceLevel(standard, measured.Quantity, frequency);
            return new Assessment(measured.Quantity, level.Value, level.AveragingSeconds, measured.ToSI) { Level = level };
        }

        /// <summary><see cref="ForStandard(string, string, string)"/> at a frequency in hertz.</summary>
        public static Assessment ForStandard(string standard, string units, double hertz)
        {
            ExposureUnits measured = Exposure.QuantityOfUnits(units);
            ExposureLevel level = Exposure.ReferenceLevel(standard, measured.Quantity, hertz);
            return new Assessment(measured.Quantity, level.Value, level.AveragingSeconds, measured.ToSI) { Level = level };
        }

        /// <summary>The quantity assessed.</summary>
        public ExposureQuantity Quantity { get; }
        /// <summary>The reference level, in the quantity's SI units (0 for none).</summary>
        public double Reference { get; }
        /// <summary>The averaging window, seconds.</summary>
        public double WindowSeconds { get; }
        /// <summary>The factor from the assessment's units to SI units.</summary>
        public double Scale { get; }
        /// <summary>The standard's level, for an assessment made by <c>ForStandard</c>; else null.</summary>
        public ExposureLevel Level { get; private set; }

        /// <summary>A reading at seconds (never before the last reading or query); it holds until
        /// the next (of readings at one time, the highest). A reading that is not valid, or a value that is no measured field (not finite,
        /// negative, or above 1e150 in SI units), leaves a gap: it neither lowers the average nor
        /// counts as covered.</summary>
        public void Add(double seconds, double value, bool valid = true)
        {
            bool finite = !double.IsNaN(value) && !double.IsInfinity(value);
            if (Native.ZELX_ExposureAdd(handle, seconds, finite ? value * Scale : value, valid ? 1 : 0) != 0)
                throw new ExposureException(string.Format(CultureInfo.InvariantCulture,
                                                          "a reading at {0} s comes before the last reading or query",
                                                          seconds));
        }

        /// <summary>The average of the window ending at seconds (the last reading holds until then).</summary>
        public ExposureAverage Average(double seconds)
        {
            double average, coverage, percent, ratio;
            if (Native.ZELX_ExposureAverage(handle, seconds, out average, out coverage, out percent, out ratio) != 0)
                throw new ExposureException(string.Format(CultureInfo.InvariantCulture,
                                                          "an average at {0} s comes before the last reading or query",
                                                          seconds));
            return new ExposureAverage(average / Scale, coverage, percent, ratio);
        }

        /// <summary>The highest reading and the highest window average so far.</summary>
        public ExposureMaximum Maximum()
        {
            double instant, instantAt, average, averageAt, coverage;
            Check(Native.ZELX_ExposureMaximum(handle, out instant, out instantAt, out average, out averageAt,
                                              out coverage));
            return new ExposureMaximum(instant / Scale, instantAt, average / Scale, averageAt, coverage);
        }

        /// <summary>The percent of the reference level and the exposure ratio of a value in the
        /// assessment's units (a maximum, a spatial average).</summary>
        public ExposurePercent Percent(double value)
        {
            double percent, ratio;
            Check(Native.ZELX_ExposurePercent(handle, value * Scale, out percent, out ratio));
            return new ExposurePercent(percent, ratio);
        }

        /// <summary>Readings, gaps, and the time above the level and covered so far.</summary>
        public ExposureTotals Totals()
        {
            int readings, gaps;
            double above, covered;
            Check(Native.ZELX_ExposureTotals(handle, out readings, out gaps, out above, out covered));
            return new ExposureTotals(readings, gaps, above, covered);
        }

        private static void Check(int code)
        {
            if (code != 0)
                throw new ExposureException("the library does not know this assessment");
        }

        /// <summary>Destroys the assessment; calling it again does nothing.</summary>
        public void Dispose()
        {
            handle.Dispose();
        }
    }
}
