"""python -m zelprobe: a few readings of a probe (the simulated one by default)."""

import argparse

import zelprobe


def main():
    parser = argparse.ArgumentParser(prog="python -m zelprobe", description=__doc__)
    parser.add_argument("--model", default="Virtual")
    parser.add_argument("--connection", default="SIMULATED")
    parser.add_argument("--count", type=int, default=5)
    args = parser.parse_args()
    try:
        with zelprobe.Probe(args.model, args.connection) as probe:
            print("%s, serial number %s" % (probe.model, probe.serial_number))
            for _ in range(args.count):
                r = probe.read()
                print("X %.3f  Y %.3f  Z %.3f  combined %.3f %s" % r)
    except zelprobe.ZelProbeError as error:
        raise SystemExit("zelprobe: %s" % error.text)
    except OSError as error:  # the library itself was not found
        raise SystemExit("zelprobe: %s" % error)


if __name__ == "__main__":
    main()
