"""Checks the Windows wheels of the release: names and tags, metadata with the
licence, a RECORD that matches the files, the package's modules, the DLL of
the wheel's machine and no other, the release files, and that the package
from the unpacked wheel takes that DLL by the interpreter's pointer size and
refuses the other size.

    python3 check_wheels.py VERSION WIN32_WHEEL WIN_AMD64_WHEEL
Exits 1 with the failures listed."""

import base64
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

MACHINES = {"win32": ("x86", 0x14C, 32), "win_amd64": ("x64", 0x8664, 64)}
RELEASE_FILES = ("LICENSE", "THIRD-PARTY-NOTICES", "CHANGELOG.md")
MODULES = ("__init__.py", "__main__.py", "_errors.py", "_library.py", "_ports.py", "_records.py",
           "_version.py", "py.typed")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def pe_machine(data):
    offset = struct.unpack_from("<I", data, 0x3C)[0]
    if data[:2] != b"MZ" or data[offset:offset + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, offset + 4)[0]


def choice(folder, bits):
    """What the package unpacked in folder picks in a Windows Python of bits."""
    script = ("import sys; sys.path.insert(0, sys.argv[1]); from zelprobe import _library as l\n"
              "try:\n    print(next(l.candidate_paths(windows=True, pointer_bits=int(sys.argv[2]))))\n"
              "except l.LibraryError as e:\n    print('refused: %s' % e)\n")
    env = dict(os.environ)
    env.pop("ZELPROBE_LIBRARY", None)
    return subprocess.run([sys.executable, "-c", script, folder, str(bits)], env=env, check=True,
                          stdout=subprocess.PIPE, universal_newlines=True).stdout.strip()


def check_wheel(version, platform, path):
    machine, pe, bits = MACHINES[platform]
    name = os.path.basename(path)
    check(name == "zelprobe-%s-py3-none-%s.whl" % (version, platform), "%s: wrong name" % name)
    info = "zelprobe-%s.dist-info/" % version
    with zipfile.ZipFile(path) as wheel:
        names = wheel.namelist()
        files = {n: wheel.read(n) for n in names}
    wheel_file = files.get(info + "WHEEL", b"").decode()
    check("Tag: py3-none-%s\n" % platform in wheel_file, "%s: WHEEL has no tag py3-none-%s" % (name, platform))
    check("Root-Is-Purelib: false" in wheel_file, "%s: WHEEL is not platlib" % name)
    metadata = files.get(info + "METADATA", b"").decode()
    for line in ("Name: zelprobe", "Version: " + version, "License: MIT",
                 "Classifier: License :: OSI Approved :: MIT License", "License-File: LICENSE",
                 "License-File: THIRD-PARTY-NOTICES", "Classifier: Operating System :: Microsoft :: Windows"):
        check(line + "\n" in metadata, "%s: METADATA lacks %r" % (name, line))
    for release in RELEASE_FILES:
        check(files.get(info + release) == open(os.path.join(ROOT, release), "rb").read(),
              "%s: %s missing or not the repository's" % (name, release))
    for module in MODULES:
        check("zelprobe/" + module in files, "%s: zelprobe/%s missing" % (name, module))
    dlls = [n for n in names if n.lower().endswith(".dll")]
    own = "zelprobe/%s/ZELProbe.dll" % machine
    check(dlls == [own], "%s: DLLs %s, not only %s" % (name, dlls, own))
    if own in files:
        check(pe_machine(files[own]) == pe, "%s: %s is not a %s DLL" % (name, own, machine))
    check(not any(n.endswith(".so") or n.endswith(".pyc") for n in names), "%s: holds .so or .pyc files" % name)
    # Every file once in RECORD with its hash and size, RECORD itself without.
    record = files.get(info + "RECORD", b"").decode().splitlines()
    listed = {}
    for line in record:
        entry, digest, size = line.rsplit(",", 2)
        listed[entry] = (digest, size)
    check(set(listed) == set(names), "%s: RECORD lists %s, the wheel holds %s" % (name, sorted(listed), sorted(names)))
    for entry, (digest, size) in listed.items():
        if entry == info + "RECORD" or entry not in files:
            continue
        want = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(files[entry]).digest()).rstrip(b"=").decode()
        check(digest == want and size == str(len(files[entry])), "%s: RECORD is wrong for %s" % (name, entry))

    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(path) as wheel:
            wheel.extractall(folder)
        picked = choice(folder, bits)
        check(picked == os.path.join(folder, "zelprobe", machine, "ZELProbe.dll"),
              "%s: a %d-bit Python picks %s" % (name, bits, picked))
        other = 96 - bits
        refused = choice(folder, other)
        check(refused.startswith("refused: ") and "%d-bit" % other in refused,
              "%s: a %d-bit Python is not refused the %s DLL: %s" % (name, other, machine, refused))
    print("%s: tag py3-none-%s, %d files, %s, licence metadata, %d-bit Python takes it, %d-bit refused"
          % (name, platform, len(names), own, bits, other))


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

if __name__ == "__main__":
    version, win32, win_amd64 = sys.argv[1:4]
    check_wheel(version, "win32", win32)
    check_wheel(version, "win_amd64", win_amd64)
    for failure in failures:
        print("FAILED: " + failure)
    sys.exit(1 if failures else 0)
