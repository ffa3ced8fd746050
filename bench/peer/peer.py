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


FAMILIES = {"QV-7124 HSE": Probe71xx}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", required=True)
    parser.add_argument("--family", required=True)
    parser.add_argument("--operation", required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    family = FAMILIES[args.family]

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
            probe.set_range(4)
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
