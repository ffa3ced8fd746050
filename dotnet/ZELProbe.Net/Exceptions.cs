using System;
using System.Collections.Generic;

namespace ZELProbe
{
    /// <summary>A status other than 0 from the library. <see cref="Code"/> and
    /// <see cref="Text"/> are the library's own; a subclass names the condition a
    /// host handles in its own way, so <c>catch (BusyException)</c> catches what the
    /// library reported as 7. Codes without a condition of their own (11, an
    /// invalid argument, for one) come as this class. <see cref="Exception.Message"/> is the
    /// text without its surrounding blanks, followed by the probe it concerns and the library's
    /// <see cref="Detail"/> in brackets where there is one.</summary>
    public class ZelProbeException : Exception
    {
        /// <summary>The library's status code, 1 to 33.</summary>
        public int Code { get; private set; }

        /// <summary>The library's description of the code (ZEL_GetErrorDescription), whole,
        /// blanks and all.</summary>
        public string Text { get; private set; }

        /// <summary>What the library told of the failed call's cause (ZELX_LastErrorDetail): the
        /// export, the port tried, what it stands for on this machine and the system's reason;
        /// "" when it told nothing (a stored status, or a refusal of this package's own).</summary>
        public string Detail { get; private set; }

        /// <summary>The probe the call concerned as "label on connection" ("QV-71xx on COM3"),
        /// or "" for a call without a probe.</summary>
        public string ProbeText { get; private set; }

        /// <summary>The stored reading when a field reading ended with this status, else null.</summary>
        public Reading Reading { get; internal set; }

        /// <summary>An exception for <paramref name="code"/> with the library's text.</summary>
        public ZelProbeException(int code, string text) : this(code, text, "", "") { }

        /// <summary>An exception for <paramref name="code"/> with the library's text, the
        /// library's detail of the failure and the probe it concerns (either may be "").</summary>
        public ZelProbeException(int code, string text, string detail, string probe)
            : base(MessageOf(text, detail, probe))
        {
            Code = code;
            Text = text;
            Detail = detail ?? "";
            ProbeText = probe ?? "";
        }

        private static string MessageOf(string text, string detail, string probe)
        {
            string message = (text ?? "").Trim();
            var about = new List<string>();
            // A creation's detail names its probe already.
            if (!string.IsNullOrEmpty(probe) && (detail == null || detail.IndexOf(probe, StringComparison.Ordinal) < 0))
                about.Add(probe);
            if (!string.IsNullOrEmpty(detail))
                about.Add(detail);
            return about.Count == 0 ? message : message + " (" + string.Join(": ", about) + ")";
        }

        /// <summary>The exception of the code's condition, with the library's description.</summary>
        public static ZelProbeException FromCode(int code)
        {
            return FromCode(code, "", "");
        }

        // detail: what the library told of this failure, "" when the status is a stored one
        // (the thread's detail is then about some earlier call).
        internal static ZelProbeException FromCode(int code, string detail, string probe)
        {
            string text = Library.Describe(code);
            Maker make;
            return Conditions.TryGetValue(code, out make) ? make(code, text, detail, probe)
                                                          : new ZelProbeException(code, text, detail, probe);
        }

        private delegate ZelProbeException Maker(int code, string text, string detail, string probe);

        // Which condition each code is; the classes' own lists say the same.
        private static readonly Dictionary<int, Maker> Conditions = Table();

        private static Dictionary<int, Maker> Table()
        {
            var table = new Dictionary<int, Maker>();
            Action<int[], Maker> add = (codes, make) =>
            {
                foreach (int code in codes)
                    table.Add(code, make);
            };
            add(BusyException.Codes, (c, t, d, p) => new BusyException(c, t, d, p));
            add(ProbeTimeoutException.Codes, (c, t, d, p) => new ProbeTimeoutException(c, t, d, p));
            add(NotConnectedException.Codes, (c, t, d, p) => new NotConnectedException(c, t, d, p));
            add(OutOfRangeException.Codes, (c, t, d, p) => new OutOfRangeException(c, t, d, p));
            add(BatteryException.Codes, (c, t, d, p) => new BatteryException(c, t, d, p));
            add(CorrectionException.Codes, (c, t, d, p) => new CorrectionException(c, t, d, p));
            add(NotAvailableException.Codes, (c, t, d, p) => new NotAvailableException(c, t, d, p));
            return table;
        }

        internal static void Check(int code)
        {
            if (code != 0)
                throw FromCode(code);
        }
    }

    /// <summary>An operation is still running on the probe (7): wait for it, then retry.</summary>
    public class BusyException : ZelProbeException
    {
        internal static readonly int[] Codes = { 7 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public BusyException(int code, string text) : base(code, text) { }
        /// <inheritdoc cref="ZelProbeException(int, string, string, string)"/>
        public BusyException(int code, string text, string detail, string probe) : base(code, text, detail, probe) { }
    }

    /// <summary>The probe did not answer in time (6) or at all (9).</summary>
    public class ProbeTimeoutException : ZelProbeException
    {
        internal static readonly int[] Codes = { 6, 9 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public ProbeTimeoutException(int code, string text) : base(code, text) { }
        /// <inheritdoc cref="ZelProbeException(int, string, string, string)"/>
        public ProbeTimeoutException(int code, string text, string detail, string probe) : base(code, text, detail, probe) { }
    }

    /// <summary>The port cannot be opened or used (3, 13 to 17), or the probe has no line (4).</summary>
    public class NotConnectedException : ZelProbeException
    {
        internal static readonly int[] Codes = { 3, 4, 13, 14, 15, 16, 17 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public NotConnectedException(int code, string text) : base(code, text) { }
        /// <inheritdoc cref="ZelProbeException(int, string, string, string)"/>
        public NotConnectedException(int code, string text, string detail, string probe) : base(code, text, detail, probe) { }
    }

    /// <summary>The field lies outside the probe's range (10) or the range in use (26 over,
    /// 27 under). <see cref="ZelProbeException.Reading"/> holds what the probe reported.</summary>
    public class OutOfRangeException : ZelProbeException
    {
        internal static readonly int[] Codes = { 10, 26, 27 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public OutOfRangeException(int code, string text) : base(code, text) { }
        /// <inheritdoc cref="ZelProbeException(int, string, string, string)"/>
        public OutOfRangeException(int code, string text, string detail, string probe) : base(code, text, detail, probe) { }
    }

    /// <summary>The probe's battery is low (30, a warning) or exhausted (29).</summary>
    public class BatteryException : ZelProbeException
    {
        internal static readonly int[] Codes = { 29, 30 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public BatteryException(int code, string text) : base(code, text) { }
        /// <inheritdoc cref="ZelProbeException(int, string, string, string)"/>
        public BatteryException(int code, string text, string detail, string probe) : base(code, text, detail, probe) { }
    }

    /// <summary>Frequency correction: no data loaded (31), frequency outside it (32), or none
    /// for this model (33).</summary>
    public class CorrectionException : ZelProbeException
    {
        internal static readonly int[] Codes = { 31, 32, 33 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public CorrectionException(int code, string text) : base(code, text) { }
        /// <inheritdoc cref="ZelProbeException(int, string, string, string)"/>
        public CorrectionException(int code, string text, string detail, string probe) : base(code, text, detail, probe) { }
    }

    /// <summary>The probe family cannot do this: a setting (21) or a function (28).</summary>
    public class NotAvailableException : ZelProbeException
    {
        internal static readonly int[] Codes = { 21, 28 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public NotAvailableException(int code, string text) : base(code, text) { }
        /// <inheritdoc cref="ZelProbeException(int, string, string, string)"/>
        public NotAvailableException(int code, string text, string detail, string probe) : base(code, text, detail, probe) { }
    }
}
