"""Build hooks for the zelprobe package.

setuptools reads pyproject.toml and lays out the Python files; CMake builds
the shared library, which goes inside the package. The wheel is written
here rather than by setuptools' bdist_wheel, which needs the separate
`wheel` distribution that a plain virtual environment does not have.
"""

import base64
import hashlib
import io
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tarfile
import tempfile
import warnings
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PACKAGE = "zelprobe"
# Beside METADATA in every wheel: the licence, the notices of the third-party
# code inside the library, and what each release added.
RELEASE_FILES = ("LICENSE", "THIRD-PARTY-NOTICES", "CHANGELOG.md")
# A wheel for Windows is made from a DLL built beforehand (scripts/package
# cross-builds both); the DLL goes into the machine folder that the package
# looks in for the interpreter's pointer size.
WINDOWS_MACHINES = {"win32": "x86", "win_amd64": "x64"}
# Kept inside the checkout (ignored by git) so that a second build is incremental;
# a read-only checkout builds in a temporary folder instead.
BUILD_DIR = os.path.join(ROOT, "build-python")
# Zip entries need a date; a fixed one keeps two builds of the same tree identical.
ZIP_DATE = (1980, 1, 1, 0, 0, 0)


def _fail(message):
    # SystemExit prints one line, where pip would otherwise show a traceback.
    raise SystemExit("zelprobe build: " + message)


def project_version():
    """The version in the project() call of the top CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\s*\(\s*ZELProbe\s+VERSION\s+([0-9.]+)", f.read())
    if not match:
        _fail("CMakeLists.txt has no project(ZELProbe VERSION ...)")
    return match.group(1)


def _distribution():
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # [tool.setuptools] is "beta" in older setuptools
        from setuptools.dist import Distribution

        saved = os.getcwd()
        os.chdir(ROOT)
        try:
            dist = Distribution({"script_name": "setup.py"})
            dist.parse_config_files()
        finally:
            os.chdir(saved)
    dist.metadata.version = project_version()
    return dist


def _metadata_text(dist):
    out = io.StringIO()
    dist.metadata.write_pkg_file(out)
    text = out.getvalue()
    head, sep, body = text.partition("\n\n")
    # setuptools leaves dependencies to bdist_wheel; state them here.
    lines = ["Requires-Dist: %s" % r for r in dist.install_requires or []]
    for extra, requirements in sorted((dist.extras_require or {}).items()):
        lines += ['Requires-Dist: %s; extra == "%s"' % (r, extra) for r in requirements]
    return head + "".join("\n" + line for line in lines) + (sep or "\n") + body


def _windows_target(config_settings):
    """(platform tag, DLL path) asked for by the config settings "platform"
    (win32 or win_amd64) and "library" (the built ZELProbe.dll), or None."""
    settings = config_settings or {}
    platform, library = settings.get("platform"), settings.get("library")
    if not platform and not library:
        return None
    if platform not in WINDOWS_MACHINES:
        _fail("platform is one of %s, not %r" % (", ".join(sorted(WINDOWS_MACHINES)), platform))
    if not library or not os.path.isfile(library):
        _fail("a %s wheel needs library=PATH naming its ZELProbe.dll (got %r)" % (platform, library))
    return platform, library


def _tag(platform=None):
    # The package is pure Python over ctypes, so any Python 3 on this
    # platform can use it; the library inside ties it to the machine.
    platform = platform or re.sub(r"[-.]", "_", sysconfig.get_platform())
    return "py3-none-" + platform


def _dist_info_name(dist):
    return "%s-%s.dist-info" % (dist.metadata.name, dist.metadata.version)


def _write_dist_info(dist, folder, platform=None):
    info = os.path.join(folder, _dist_info_name(dist))
    os.makedirs(info, exist_ok=True)
    with open(os.path.join(info, "METADATA"), "w", encoding="utf-8") as f:
        f.write(_metadata_text(dist))
    with open(os.path.join(info, "WHEEL"), "w", encoding="utf-8") as f:
        f.write("Wheel-Version: 1.0\nGenerator: zelprobe_backend\nRoot-Is-Purelib: false\nTag: %s\n"
                % _tag(platform))
    for name in RELEASE_FILES:
        shutil.copyfile(os.path.join(ROOT, name), os.path.join(info, name))
    return info


def _cmake():
    cmake = shutil.which("cmake")
    if not cmake:
        _fail("CMake was not found on PATH; the library is built with CMake 3.20 or later and a "
              "C and C++17 compiler (on Debian: apt-get install cmake g++)")
    return cmake


def _library_name():
    return {"win32": "ZELProbe.dll", "cygwin": "ZELProbe.dll", "darwin": "libZELProbe.dylib"}.get(
        sys.platform, "libZELProbe.so")


def _library_file(folder):
    for sub in ("", "Release"):
        path = os.path.join(folder, sub, _library_name())
        if os.path.exists(path):
            return os.path.realpath(path)  # the file itself, not the soname link
    return None


def _build_folder():
    """The CMake folder: build-python/ in the checkout, kept so that a second
    build is incremental; a temporary folder when the checkout cannot be
    written (a read-only mount or copy). Returns (folder, is_temporary)."""
    try:
        os.makedirs(BUILD_DIR, exist_ok=True)
        with tempfile.TemporaryFile(dir=BUILD_DIR):
            pass
        return BUILD_DIR, False
    except OSError as error:
        reason = error.strerror or str(error)
    try:
        folder = tempfile.mkdtemp(prefix="zelprobe-build-")
    except OSError as error:
        _fail("the checkout cannot be written (%s: %s), nor the temporary folder (%s: %s); set TMPDIR to a "
              "writable folder" % (BUILD_DIR, reason, tempfile.gettempdir(), error.strerror or error))
    sys.stderr.write("zelprobe build: %s cannot be written (%s); building in %s\n" % (BUILD_DIR, reason, folder))
    return folder, True


# What CMake says when a compiler is missing or unusable.
_COMPILER_FAULTS = re.compile(r"CMAKE_(C|CXX)_COMPILER|No CMAKE_(C|CXX)_COMPILER could be found|"
                              r"compiler identification is unknown|is not able to compile a simple test program")


def _configure_failure(output, folder):
    if _COMPILER_FAULTS.search(output):
        return ("CMake could not configure the library: a C compiler and a C++17 compiler are needed (see "
                "CMake's message above; on Debian: apt-get install g++)")
    errors = [line.strip() for line in output.splitlines() if line.strip()]
    first = next((i for i, line in enumerate(errors) if line.startswith("CMake Error")), None)
    detail = " ".join(errors[first:first + 3]) if first is not None else (errors[-1] if errors else "no message")
    return "CMake could not configure the library in %s: %s" % (folder, detail)


def build_library(folder):
    """Configures and builds only the shared library in folder; returns its path."""
    cmake = _cmake()
    configure = [cmake, "-S", ROOT, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                 "-DZEL_BUILD_TESTS=OFF", "-DZEL_BUILD_TOOLS=OFF", "-DZEL_BUILD_BENCH=OFF"]
    configure += os.environ.get("ZELPROBE_CMAKE_ARGS", "").split()
    configured = subprocess.run(configure, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                universal_newlines=True, errors="replace")
    sys.stderr.write(configured.stdout)
    if configured.returncode != 0:
        _fail(_configure_failure(configured.stdout, folder))
    jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(os.cpu_count() or 2, 8))
    build = [cmake, "--build", folder, "--config", "Release", "--target", "ZELProbe", "--parallel", jobs]
    if subprocess.call(build, stdout=sys.stderr) != 0:
        _fail("the library did not build (see the compiler's message above)")
    path = _library_file(folder)
    if not path:
        _fail("the build finished but left no library in " + folder)
    return path


def _strip_tool(folder):
    """The strip program of the build's tool chain (a cross build names its own)."""
    try:
        with open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8", errors="replace") as f:
            match = re.search(r"^CMAKE_STRIP:FILEPATH=(.+)$", f.read(), re.M)
        if match and os.path.isfile(match.group(1).strip()):
            return match.group(1).strip()
    except OSError:
        pass
    return shutil.which("strip")


def strip_library(path, folder):
    """Drops the symbol table the wheel does not need; the exports stay."""
    tool = _strip_tool(folder)
    if not tool:
        if sys.platform == "win32":
            return  # a DLL of the Microsoft tools keeps its symbols in a PDB beside it
        _fail("no strip program was found (it comes with the compiler's binutils)")
    result = subprocess.run([tool, "--strip-unneeded", path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            universal_newlines=True, errors="replace")
    if result.returncode != 0:
        _fail("%s could not strip the library: %s" % (tool, result.stdout.strip()))


def _record_line(archive_name, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return "%s,sha256=%s,%d" % (archive_name, digest, len(data))


def _add(archive, name, data, mode=0o644):
    entry = zipfile.ZipInfo(name, ZIP_DATE)
    entry.external_attr = (0o100000 | mode) << 16
    entry.compress_type = zipfile.ZIP_DEFLATED
    archive.writestr(entry, data)


# ---- PEP 517 hooks ------------------------------------------------------------

def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return os.path.basename(_write_dist_info(_distribution(), metadata_directory))


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    """The wheel for this machine, with the library built here; or, given the
    config settings platform=win32|win_amd64 and library=ZELProbe.dll, the
    wheel for that Windows machine with that DLL."""
    dist = _distribution()
    windows = _windows_target(config_settings)
    if windows:
        return _build_wheel(dist, None, wheel_directory, windows)
    folder, temporary = _build_folder()
    try:
        return _build_wheel(dist, folder, wheel_directory, None)
    finally:
        if temporary:
            shutil.rmtree(folder, ignore_errors=True)


def _build_wheel(dist, folder, wheel_directory, windows):
    platform = windows[0] if windows else None
    library = windows[1] if windows else build_library(folder)
    with tempfile.TemporaryDirectory(prefix="zelprobe-wheel-") as staging, \
            tempfile.TemporaryDirectory(prefix="zelprobe-egg-info-") as egg_base:
        saved = os.getcwd()
        os.chdir(ROOT)
        try:
            # build_py lists the package data through egg_info, whose folder
            # would otherwise be written into the checkout.
            dist.get_command_obj("egg_info").egg_base = egg_base
            command = dist.get_command_obj("build_py")
            command.build_lib = staging
            command.compile = 0
            command.ensure_finalized()
            command.run()
        finally:
            os.chdir(saved)
        package = os.path.join(staging, PACKAGE)
        with open(os.path.join(package, "_version.py"), "w", encoding="utf-8") as f:
            f.write('__version__ = "%s"\n' % dist.metadata.version)
        if windows:
            # The Release DLLs are stripped when they are linked.
            machine = os.path.join(package, WINDOWS_MACHINES[platform])
            os.makedirs(machine)
            shutil.copy2(library, os.path.join(machine, "ZELProbe.dll"))
        else:
            shipped = os.path.join(package, _library_name())
            shutil.copy2(library, shipped)
            strip_library(shipped, folder)
        info = _write_dist_info(dist, staging, platform)

        files = []
        for folder, subfolders, names in os.walk(staging):
            subfolders.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                files.append((os.path.relpath(path, staging).replace(os.sep, "/"), path))
        info_name = os.path.basename(info)
        # dist-info last, as installers expect.
        files.sort(key=lambda item: (item[0].startswith(info_name + "/"), item[0]))

        wheel_name = "%s-%s-%s.whl" % (dist.metadata.name, dist.metadata.version, _tag(platform))
        os.makedirs(wheel_directory, exist_ok=True)
        target = os.path.join(wheel_directory, wheel_name)
        partial = target + ".part"
        record = []
        with zipfile.ZipFile(partial, "w") as archive:
            for name, path in files:
                with open(path, "rb") as f:
                    data = f.read()
                _add(archive, name, data, 0o755 if os.access(path, os.X_OK) else 0o644)
                record.append(_record_line(name, data))
            record_name = info_name + "/RECORD"
            record.append(record_name + ",,")
            _add(archive, record_name, ("\n".join(record) + "\n").encode())
        os.replace(partial, target)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    """The sources the wheel is built from: the tracked files of the checkout."""
    dist = _distribution()
    try:
        listing = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], stdout=subprocess.PIPE,
                                 check=True).stdout.decode().split("\0")
    except (OSError, subprocess.CalledProcessError):
        _fail("a source archive is made from a git checkout (git ls-files did not answer)")
    base = "%s-%s" % (dist.metadata.name, dist.metadata.version)
    os.makedirs(sdist_directory, exist_ok=True)
    target = os.path.join(sdist_directory, base + ".tar.gz")
    with tarfile.open(target + ".part", "w:gz", format=tarfile.PAX_FORMAT) as archive:
        for name in sorted(n for n in listing if n):
            archive.add(os.path.join(ROOT, name), arcname=base + "/" + name, recursive=False)
        data = _metadata_text(dist).encode()
        entry = tarfile.TarInfo(base + "/PKG-INFO")
        entry.size = len(data)
        archive.addfile(entry, io.BytesIO(data))
    os.replace(target + ".part", target)
    return os.path.basename(target)
