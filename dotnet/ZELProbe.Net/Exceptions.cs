using System;
using System.Collections.Generic;

namespace ZELProbe
{
    /// <summary>A status other than 0 from the library. <see cref="Code"/> and
    /// <see cref="Text"/> are the library's own; a subclass names the condition a
    /// host handles in its own way, so <c>catch (BusyException)</c> catches what the
    /// library reported as 7. Codes without a condition of their own (11, an
    /// invalid argument, for one) come as this class.</summary>
    public class ZelProbeException : Exception
    {
        /// <summary>The library's status code, 1 to 33.</summary>
        public int Code { get; private set; }

        /// <summary>The library's description of the code (ZEL_GetErrorDescription).</summary>
        public string Text { get; private set; }

        /// <summary>The stored reading when a field reading ended with this status, else null.</summary>
        public Reading Reading { get; internal set; }

        /// <summary>An exception for <paramref name="code"/> with the library's text.</summary>
        public ZelProbeException(int code, string text) : base(text)
        {
            Code = code;
            Text = text;
        }

        /// <summary>The exception of the code's condition, with the library's description.</summary>
        public static ZelProbeException FromCode(int code)
        {
            string text = Library.Describe(code);
            Func<int, string, ZelProbeException> make;
            return Conditions.TryGetValue(code, out make) ? make(code, text) : new ZelProbeException(code, text);
        }

        // Which condition each code is; the classes' own lists say the same.
        private static readonly Dictionary<int, Func<int, string, ZelProbeException>> Conditions = Table();

        private static Dictionary<int, Func<int, string, ZelProbeException>> Table()
        {
            var table = new Dictionary<int, Func<int, string, ZelProbeException>>();
            Action<int[], Func<int, string, ZelProbeException>> add = (codes, make) =>
            {
                foreach (int code in codes)
                    table.Add(code, make);
            };
            add(BusyException.Codes, (c, t) => new BusyException(c, t));
            add(ProbeTimeoutException.Codes, (c, t) => new ProbeTimeoutException(c, t));
            add(NotConnectedException.Codes, (c, t) => new NotConnectedException(c, t));
            add(OutOfRangeException.Codes, (c, t) => new OutOfRangeException(c, t));
            add(BatteryException.Codes, (c, t) => new BatteryException(c, t));
            add(CorrectionException.Codes, (c, t) => new CorrectionException(c, t));
            add(NotAvailableException.Codes, (c, t) => new NotAvailableException(c, t));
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
    }

    /// <summary>The probe did not answer in time (6) or at all (9).</summary>
    public class ProbeTimeoutException : ZelProbeException
    {
        internal static readonly int[] Codes = { 6, 9 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public ProbeTimeoutException(int code, string text) : base(code, text) { }
    }

    /// <summary>The port cannot be opened or used (3, 13 to 17), or the probe has no line (4).</summary>
    public class NotConnectedException : ZelProbeException
    {
        internal static readonly int[] Codes = { 3, 4, 13, 14, 15, 16, 17 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public NotConnectedException(int code, string text) : base(code, text) { }
    }

    /// <summary>The field lies outside the probe's range (10) or the range in use (26 over,
    /// 27 under). <see cref="ZelProbeException.Reading"/> holds what the probe reported.</summary>
    public class OutOfRangeException : ZelProbeException
    {
        internal static readonly int[] Codes = { 10, 26, 27 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public OutOfRangeException(int code, string text) : base(code, text) { }
    }

    /// <summary>The probe's battery is low (30, a warning) or exhausted (29).</summary>
    public class BatteryException : ZelProbeException
    {
        internal static readonly int[] Codes = { 29, 30 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public BatteryException(int code, string text) : base(code, text) { }
    }

    /// <summary>Frequency correction: no data loaded (31), frequency outside it (32), or none
    /// for this model (33).</summary>
    public class CorrectionException : ZelProbeException
    {
        internal static readonly int[] Codes = { 31, 32, 33 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public CorrectionException(int code, string text) : base(code, text) { }
    }

    /// <summary>The probe family cannot do this: a setting (21) or a function (28).</summary>
    public class NotAvailableException : ZelProbeException
    {
        internal static readonly int[] Codes = { 21, 28 };
        /// <inheritdoc cref="ZelProbeException(int, string)"/>
        public NotAvailableException(int code, string text) : base(code, text) { }
    }
}
