using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using System.Runtime.InteropServices;
using System.Threading;
using System.Threading.Tasks;
using NUnit.Framework;

namespace ZELProbe.Tests
{
    // What the tests need from outside the package: the library's registry by
    // name, and the process environment the library reads its COM names from.
    internal static class Outside
    {
        [DllImport("ZELProbe", CallingConvention = CallingConvention.Winapi)]
        private static extern IntPtr ZEL_FindProbeHandleGivenName(byte[] name);

        [DllImport("libc", SetLastError = true)]
        private static extern int setenv(string name, string value, int overwrite);

        [DllImport("libc", SetLastError = true)]
        private static extern int unsetenv(string name);

        public static bool Registered(string name)
        {
            var bytes = new byte[name.Length + 1];
            for (int i = 0; i < name.Length; i++)
                bytes[i] = (byte)name[i];
            return ZEL_FindProbeHandleGivenName(bytes) != IntPtr.Zero;
        }

        // The library calls getenv, so the variable must be in the C environment.
        public static void MapCom(string com, string device)
        {
            SetVariable("ZELPROBE_" + com, device);
        }

        public static void SetVariable(string name, string value)
        {
            Assert.AreEqual(0, setenv(name, value, 1), "setenv " + name);
        }

        public static void ClearVariable(string name)
        {
            Assert.AreEqual(0, unsetenv(name), "unsetenv " + name);
        }

        // Waits for a condition with a generous bound; false when it never held.
        public static bool WaitFor(Func<bool> condition, int seconds = 30)
        {
            var clock = Stopwatch.StartNew();
            while (!condition())
            {
                if (clock.Elapsed.TotalSeconds > seconds)
                    return false;
                Thread.Sleep(5);
            }
            return true;
        }
    }

    // Emulated probe lines on pseudo-terminals, each reached by the library
    // through a COM name of its own.
    internal sealed class Emulator : IDisposable
    {
        private static int nextCom = 20;
        private readonly Process process;
        public readonly List<string> Coms = new List<string>();

        public Emulator(int lines, params string[] arguments)
        {
            string program = Environment.GetEnvironmentVariable("ZELPROBE_EMU");
            if (string.IsNullOrEmpty(program) || !File.Exists(program))
                Assert.Fail("ZELPROBE_EMU names no emulator program: " + program);
            var start = new ProcessStartInfo(program, "--lines " + lines + " " + string.Join(" ", arguments))
            {
                UseShellExecute = false,
                RedirectStandardOutput = true,
            };
            process = Process.Start(start);
            for (int i = 0; i < lines; i++)
            {
                Task<string> line = process.StandardOutput.ReadLineAsync();
                if (!line.Wait(TimeSpan.FromSeconds(30)) || string.IsNullOrEmpty(line.Result))
                {
                    Dispose();
                    Assert.Fail("the emulator printed no device for line " + (i + 1));
                }
                string com = "COM" + Interlocked.Increment(ref nextCom);
                Outside.MapCom(com, line.Result.Trim());
                Coms.Add(com);
            }
        }

        public string Com
        {
            get { return Coms[0]; }
        }

        public void Dispose()
        {
            try
            {
                if (!process.HasExited)
                    process.Kill();
                process.WaitForExit(30000);
            }
            catch (InvalidOperationException)
            {
            }
            process.Dispose();
        }
    }
}
