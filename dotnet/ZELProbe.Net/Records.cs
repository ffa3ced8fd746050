using System;
using System.Collections.Generic;
using System.Globalization;
using System.Runtime.InteropServices;

namespace ZELProbe
{
    /// <summary>One field reading: the three axes, the combined field, the units text, the
    /// status it came with (0, or a condition such as 26 over range when asked to keep
    /// those) and when it was taken. Two readings are equal when their values, units and
    /// status are; the time is not compared.</summary>
    public sealed class Reading : IEquatable<Reading>
    {
        /// <summary>A reading of these values.</summary>
        public Reading(float x, float y, float z, float combined, string units, int status, DateTimeOffset time)
        {
            X = x;
            Y = y;
            Z = z;
            Combined = combined;
            Units = units;
            Status = status;
            Time = time;
        }

        /// <summary>The field on the X axis, in <see cref="Units"/>.</summary>
        public float X { get; }
        /// <summary>The field on the Y axis.</summary>
        public float Y { get; }
        /// <summary>The field on the Z axis.</summary>
        public float Z { get; }
        /// <summary>The combined field the library computed.</summary>
        public float Combined { get; }
        /// <summary>The units text, for example "V/m" or "(V/m)²".</summary>
        public string Units { get; }
        /// <summary>0, or the condition the reading came with.</summary>
        public int Status { get; }
        /// <summary>When the reading was taken (UTC).</summary>
        public DateTimeOffset Time { get; }

        /// <inheritdoc/>
        public bool Equals(Reading other)
        {
            return other != null && X.Equals(other.X) && Y.Equals(other.Y) && Z.Equals(other.Z) &&
                   Combined.Equals(other.Combined) && Units == other.Units && Status == other.Status;
        }

        /// <inheritdoc/>
        public override bool Equals(object obj)
        {
            return Equals(obj as Reading);
        }

        /// <inheritdoc/>
        public override int GetHashCode()
        {
            return X.GetHashCode() ^ (Y.GetHashCode() * 7) ^ (Z.GetHashCode() * 31) ^ (Combined.GetHashCode() * 127) ^
                   Status;
        }

        /// <summary>"X 10.628  Y 19.275  Z 7.422  combined 23.236 V/m", as the command line prints it.</summary>
        public override string ToString()
        {
            return string.Format(CultureInfo.InvariantCulture, "X {0:F3}  Y {1:F3}  Z {2:F3}  combined {3:F3} {4}", X, Y,
                                 Z, Combined, Units);
        }
    }

    /// <summary>Three values, one per axis.</summary>
    public struct AxisValues
    {
        /// <summary>Values of X, Y and Z.</summary>
        public AxisValues(int x, int y, int z)
        {
            X = x;
            Y = y;
            Z = z;
        }

        /// <summary>X.</summary>
        public int X { get; }
        /// <summary>Y.</summary>
        public int Y { get; }
        /// <summary>Z.</summary>
        public int Z { get; }
    }

    /// <summary>The range of each axis and whether ranging is automatic.</summary>
    public struct RangeSetting
    {
        /// <summary>A range setting.</summary>
        public RangeSetting(int x, int y, int z, bool automatic)
        {
            X = x;
            Y = y;
            Z = z;
            Automatic = automatic;
        }

        /// <summary>The range in use on X (1 most sensitive).</summary>
        public int X { get; }
        /// <summary>The range in use on Y.</summary>
        public int Y { get; }
        /// <summary>The range in use on Z.</summary>
        public int Z { get; }
        /// <summary>True when the probe ranges automatically.</summary>
        public bool Automatic { get; }
    }

    /// <summary>One row of frequency-correction data, 16 bytes as the library takes it.</summary>
    [StructLayout(LayoutKind.Sequential)]
    public struct CorrectionRow
    {
        /// <summary>A row: the frequency (in the host's own unit, used consistently) and the
        /// factors of the three axes.</summary>
        public CorrectionRow(float frequency, float factorX, float factorY, float factorZ)
        {
            this.frequency = frequency;
            this.factorX = factorX;
            this.factorY = factorY;
            this.factorZ = factorZ;
        }

        // Fields of their own, in the order of the library's rows, which cross the call as they are.
        private readonly float frequency;
        private readonly float factorX;
        private readonly float factorY;
        private readonly float factorZ;

        /// <summary>The frequency.</summary>
        public float Frequency { get { return frequency; } }
        /// <summary>The factor of X.</summary>
        public float FactorX { get { return factorX; } }
        /// <summary>The factor of Y.</summary>
        public float FactorY { get { return factorY; } }
        /// <summary>The factor of Z.</summary>
        public float FactorZ { get { return factorZ; } }
    }

    /// <summary>A probe that answered detection on a connection: the label that found it, its
    /// identity texts, and the status of its initialisation (0 when complete).</summary>
    public sealed class Detection
    {
        internal Detection(string connection, string label, string model, string serialNumber, string firmware,
                           string calibrationDate, int status)
        {
            Connection = connection;
            Label = label;
            Model = model;
            SerialNumber = serialNumber;
            Firmware = firmware;
            CalibrationDate = calibrationDate;
            Status = status;
        }

        /// <summary>The connection asked, for example "COM3".</summary>
        public string Connection { get; }
        /// <summary>The detection label that answered, "QV-Any" or "QL-Any".</summary>
        public string Label { get; }
        /// <summary>The probe's model text.</summary>
        public string Model { get; }
        /// <summary>The probe's serial number.</summary>
        public string SerialNumber { get; }
        /// <summary>The probe's firmware text.</summary>
        public string Firmware { get; }
        /// <summary>The probe's calibration date.</summary>
        public string CalibrationDate { get; }
        /// <summary>The status of the probe's initialisation, 0 when complete.</summary>
        public int Status { get; }
    }

    /// <summary>One value a setter takes, with its name: a range ("range 2: up to 31.62 V/m",
    /// "automatic" for 0) or units ("(V/m)²").</summary>
    public sealed class Choice
    {
        internal Choice(int code, string name)
        {
            Code = code;
            Name = name;
        }

        /// <summary>The code <see cref="Probe.SetRange"/> or <see cref="Probe.SetUnits"/> takes.</summary>
        public int Code { get; }
        /// <summary>Its name.</summary>
        public string Name { get; }

        /// <inheritdoc/>
        public override string ToString()
        {
            return Code + " " + Name;
        }
    }

    /// <summary>The values a probe's range or units setting takes, and the one in force.</summary>
    public sealed class Choices
    {
        internal Choices(IList<Choice> options, int current)
        {
            Options = options;
            Current = current;
        }

        /// <summary>Every value in the probe's order; empty when the probe family cannot change
        /// the setting.</summary>
        public IList<Choice> Options { get; }
        /// <summary>The code in force (0 for automatic ranging), or -1 when the library does not
        /// know it.</summary>
        public int Current { get; }

        /// <summary>The option in force, or null when it is not known or not among the options.</summary>
        public Choice InForce
        {
            get
            {
                foreach (Choice c in Options)
                    if (c.Code == Current)
                        return c;
                return null;
            }
        }

        /// <summary>The option of exactly this name, or null. Case counts: "mA/m" is not "MA/m".</summary>
        public Choice Named(string name)
        {
            foreach (Choice c in Options)
                if (string.Equals(c.Name, name, StringComparison.Ordinal))
                    return c;
            return null;
        }
    }

    /// <summary>Which lock a port's writes and line reads hold.</summary>
    public enum PortLockScope
    {
        /// <summary>One lock for every port of the process: the library's default.</summary>
        Process = 0,
        /// <summary>A lock per port, so that probes on different ports read in parallel.</summary>
        Port = 1,
    }
}
