using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;

namespace ZELProbe
{
    /// <summary>What the library offers without a probe: its version, the texts of its status
    /// codes, the trace, the port lock scope, the comparison prompt and detection.</summary>
    public static class Library
    {
        /// <summary>The model labels the library knows ("Virtual" is the simulated probe).</summary>
        public static IList<string> ModelLabels
        {
            get { return Labels; }
        }

        private static readonly IList<string> Labels = Array.AsReadOnly(new[]
        {
            "QV-Any", "QL-Any", "QV-8310", "QV-8310 ZEL-CAL", "QV-8310 MS", "QV-8310 HS", "QV-71xx",
            "QV-71xx MS", "Laser", "Laser ZEL-CAL", "Laser HS", "QV-5800 ZEL-CAL", "QV-5800D",
            "QV-5800C", "QV-1960", "QV-1975", "QV-7106", "QL2400", "ComPort 9600,o,7,1",
            "ComPort 115200,n,8,1", "Virtual",
        });

        internal const int TextSize = 1024;

        /// <summary>The library's version text, for example "1.3.3".</summary>
        public static string Version()
        {
            var buffer = new byte[32];
            ZelProbeException.Check(Native.ZEL_Version(buffer, buffer.Length));
            return Ansi.Decode(buffer);
        }

        /// <summary>The library's own description of a status code ("OK" for 0).</summary>
        public static string Describe(int code)
        {
            var buffer = new byte[256];
            Native.ZEL_GetErrorDescription(code, buffer, buffer.Length);
            return Ansi.Decode(buffer);
        }

        /// <summary>The detail of the calling thread's last failed library call
        /// (ZELX_LastErrorDetail): the export, the port tried, what it stands for on this machine
        /// and the system's reason; "" before the thread's first failure. The exceptions carry it
        /// as <see cref="ZelProbeException.Detail"/>.</summary>
        public static string LastErrorDetail()
        {
            var buffer = new byte[TextSize];
            return Native.ZELX_LastErrorDetail(buffer, buffer.Length) == 0 ? Ansi.Decode(buffer) : "";
        }

        /// <summary>Logs every line sent and received on every probe line of the process to
        /// <paramref name="path"/> (created, or truncated); null stops the trace.</summary>
        /// <exception cref="ZelProbeException">23 when the file cannot be created.</exception>
        public static void SetTrace(string path)
        {
            ZelProbeException.Check(Native.ZELX_SetTrace(path == null ? null : Ansi.Encode(path, "path")));
        }

        /// <summary>The port lock scope: <see cref="ZELProbe.PortLockScope.Process"/>, the
        /// default, or <see cref="ZELProbe.PortLockScope.Port"/>. Set it before the first
        /// probe; while any probe exists the library refuses with <see cref="BusyException"/>.</summary>
        public static PortLockScope PortLockScope
        {
            get
            {
                int scope;
                ZelProbeException.Check(Native.ZELX_GetPortLockScope(out scope));
                return (PortLockScope)scope;
            }
            set { ZelProbeException.Check(Native.ZELX_SetPortLockScope((int)value)); }
        }

        private static readonly object PromptLock = new object();
        // Only held: the library keeps a pointer to it, so it must outlive the call.
#pragma warning disable 414
        private static Native.PromptHandler promptCallback;
#pragma warning restore 414

        /// <summary>Answers the coefficient comparison's confirmation: handler(caption, text)
        /// returns true to go on. Null restores the library's default. The handler runs on the
        /// probe's worker thread; an exception it throws counts as Cancel.</summary>
        public static void SetPromptHandler(Func<string, string, bool> handler)
        {
            lock (PromptLock)
            {
                Native.PromptHandler callback = null;
                if (handler != null)
                {
                    callback = (caption, text) =>
                    {
                        try
                        {
                            return handler(FromPointer(caption), FromPointer(text)) ? 1 : 0;
                        }
                        catch (Exception)
                        {
                            return 0;  // nothing may unwind into the library
                        }
                    };
                }
                ZelProbeException.Check(Native.ZELX_SetPromptHandler(callback));
                promptCallback = callback;
            }
        }

        private static string FromPointer(IntPtr text)
        {
            if (text == IntPtr.Zero)
                return "";
            int length = 0;
            while (Marshal.ReadByte(text, length) != 0)
                length++;
            var bytes = new byte[length];
            Marshal.Copy(text, bytes, 0, length);
            return Ansi.Decode(bytes);
        }

        /// <summary>Asks each connection which probe is attached, trying each label in turn
        /// (default "QV-Any", then "QL-Any") until one answers. One <see cref="Detection"/> per
        /// connection where a probe answered, in the order given; every probe made for the
        /// question is removed again.</summary>
        public static IList<Detection> Detect(IEnumerable<string> connections, params string[] labels)
        {
            if (connections == null)
                throw new ArgumentNullException("connections");
            if (labels == null || labels.Length == 0)
                labels = new[] { "QV-Any", "QL-Any" };
            var found = new List<Detection>();
            foreach (string connection in connections)
            {
                foreach (string label in labels)
                {
                    ProbeHandle handle;
                    int code = Native.ZEL_CreateProbe(Ansi.Encode("detect", "name"), out handle,
                                                      Ansi.Encode(connection, "connections"), Ansi.Encode(label, "labels"));
                    using (handle)
                    {
                        if (handle.IsInvalid)
                            continue;
                        found.Add(new Detection(connection, label, Probe.Text(Native.ZEL_Model, handle),
                                                Probe.Text(Native.ZEL_SerialNumber, handle),
                                                Probe.Text(Native.ZEL_Firmware, handle),
                                                Probe.Text(Native.ZEL_CalibrationDate, handle), code));
                    }
                    break;
                }
            }
            return found;
        }
    }
}
