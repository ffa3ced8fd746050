#!/usr/bin/python3
"""The same exchanges a host would script by hand with pyserial, timed the
way the latency harness times the library: wall and CPU time per run.

Each exchange does what the library's line does: discard both queues, write
the command, make the protocol's pause, read one line up to CR or LF.
Prints one line: "peer wall_ms W cpu_ms C".
"""
import argparse
import time

import serial

SURVEY = ["R4", "R5", "D2", "R1", "ADEE", "U1", "R1", "D2", "R2", "D2", "U2", "R1",
          "D2", "R2", "D2", "U3", "R3", "D2", "U1", "R4", "D2", "AEEE", "R1"]
AXES = ["AEDD", "ADED", "ADDE"]


def unparity(port):
    """pyserial cannot reopen a pseudo-terminal with parity that was left
    with parity (tcsetattr fails with EINVAL); a parity-free open in between
    clears it. Done outside the timed part."""
    serial.Serial(port, 9600).close()


class Line:
    def __init__(self, port, baud):
        eight = baud == 115200
        self.port = serial.Serial(port, baud,
                                  bytesize=serial.EIGHTBITS if eight else serial.SEVENBITS,
                                  parity=serial.PARITY_NONE if eight else serial.PARITY_ODD,
                                  stopbits=serial.STOPBITS_ONE, timeout=0.25)

    def close(self):
        self.port.close()

    def readline(self, timeout):
        # One time-out set at open: changing it reconfigures the port. Read
        # byte by byte, it bounds the silence before and between bytes.
        out = bytearray()
        while True:
            c = self.port.read(1)
            if not c:
                return None
            if c in (b"\r", b"\n"):
                return out.decode("latin-1")
            out += c

    def exchange(self, command, timeout=0.2, pause=0.0):
        self.port.reset_input_buffer()
        self.port.reset_output_buffer()
        self.port.write(command.encode("latin-1") + b"\r")
        if pause:
            time.sleep(pause)
        return self.readline(timeout)


def number(text):
    try:
        return float(text)
    except ValueError:
        return 0.0


class Probe71xx:
    baud = 9600
    settle = 0.050

    def __init__(self, line):
        self.line = line
        self.ranges = [1, 1, 1]
        self.fixed = 0

    def read_frame(self):
        frame = self.line.exchange("D2", 0.25)
        if frame is None or len(frame) != 18 or frame[1] != "D":
            return None, False
        return number(frame[2:7]), frame[13] == "O"

    def read_field(self):
        values = []
        for axis, command in enumerate(AXES):
            if self.line.exchange(command) is None:
                return None
            if not self.fixed:
                self.line.exchange("R%d" % self.ranges[axis], pause=self.settle)
            value, over = self.read_frame()
            while over and not self.fixed and self.ranges[axis] < 4:
                self.ranges[axis] += 1
                self.line.exchange("R%d" % self.ranges[axis])
                time.sleep(self.settle)
                value, over = self.read_frame()
            values.append(value or 0.0)
        return sum(v * v for v in values) ** 0.5

    def set_range(self, r):
        self.fixed = r
        self.line.exchange("R%d" % r)

    def battery(self):
        reply = self.line.exchange("B", 0.25)
        return number(reply[2:7]) if reply else None

    def survey(self):
        return [self.line.exchange(c) for c in SURVEY]


class ProbeS:
    """One exchange per reading (S, D3 or D1) and one per battery query."""

    def __init__(self, line):
        self.line = line

    def read_field(self):
        reply = self.line.exchange(self.read_command, 0.3)
        if reply is None:
            return None
        return [int(reply[2 + i * 3:5 + i * 3], 16) for i in range(3)] if self.read_command == "S" else \
            number(reply[2:7])

    def set_range(self, r):
        self.line.exchange("R%d" % r, pause=0.050)

    def battery(self):
        reply = self.line.exchange(self.battery_command, 0.25)
        return reply and reply[2:4]


def s_family(baud, read, battery):
    return type("Probe", (ProbeS,), {"baud": baud, "read_command": read, "battery_command": battery})


class Probe2400:
    baud = 2800

    def __init__(self, line):
        self.line = line

    def read_field(self):
        reply = self.line.exchange(":OFA", 0.2, pause=0.050)
        return number(reply[5:10]) if reply and reply[2:4] == ":D" else None

    def set_range(self, r):
        self.line.exchange(":SR%dl" % r)


FAMILIES = {
    "QV-7124 HSE": Probe71xx,
    "QV-8310 ZEL-CAL": s_family(9600, "S", "BP"),
    "QV-8310": s_family(9600, "D3", "BP"),
    "QV-8310 MS": s_family(9600, "S", "BP"),
    "Laser ZEL-CAL": s_family(115200, "S", "s"),
    "Laser": s_family(115200, "D3", "s"),
    "Laser HS": s_family(115200, "S", "s"),
    "QV-5800 ZEL-CAL": s_family(9600, "S", "B"),
    "QV-5800D": s_family(9600, "D1", "B"),
    "QV-5800C": s_family(9600, "D1", "B"),
    "QL2400": Probe2400,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--family", required=True)
    parser.add_argument("--operation", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    family = FAMILIES.get(args.family)
    if family is None or (args.operation == "create" and family is not Probe71xx):
        raise SystemExit("no peer for %s %s" % (args.family, args.operation))

    if args.operation == "create":
        wall = cpu = 0.0
        for _ in range(args.runs):
            unparity(args.port)
            t0, c0 = time.perf_counter(), time.process_time()
            line = Line(args.port, family.baud)
            time.sleep(0.1)  # the line settles before the first command
            family(line).survey()
            wall += time.perf_counter() - t0
            cpu += time.process_time() - c0
            line.close()
    else:
        unparity(args.port)
        line = Line(args.port, family.baud)
        probe = family(line)
        if args.operation == "read_auto":
            run = probe.read_field
        elif args.operation == "read_fixed":
            probe.set_range(4 if family is Probe71xx else 2)
            run = probe.read_field
        elif args.operation == "battery":
            run = probe.battery
        else:
            raise SystemExit("unknown operation " + args.operation)
        run()  # warm, as the harness warms the library
        wall = cpu = 0.0
        for _ in range(args.runs):
            t0, c0 = time.perf_counter(), time.process_time()
            run()
            wall += time.perf_counter() - t0
            cpu += time.process_time() - c0
        line.close()
    print("peer wall_ms %.4f cpu_ms %.4f" % (wall * 1000 / args.runs, cpu * 1000 / args.runs))


if __name__ == "__main__":
    main()
