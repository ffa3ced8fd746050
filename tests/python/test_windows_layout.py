"""Which library file the package picks and how it calls it, per machine."""

import os
import unittest

import support  # noqa: F401  (puts the package on the path)
from zelprobe import _library


class WindowsPackageLayout(unittest.TestCase):
    def test_machine_folder_and_calling_convention_follow_the_pointer_size(self):
        cases = [
            # windows, pointer size, folder, stdcall
            (True, 4, "x86", True),
            (True, 8, "x64", False),
            (False, 8, "x64", False),
            (False, 4, "x86", False),
        ]
        for windows, size, folder, stdcall in cases:
            with self.subTest(windows=windows, size=size):
                self.assertEqual(_library.machine_folder(size), folder)
                self.assertEqual(_library.uses_stdcall(windows, size), stdcall)

    def test_windows_folder_tries_its_machine_first_then_the_folder_itself(self):
        root = os.path.join("unpacked", "ZELProbe")
        for size, machine in ((4, "x86"), (8, "x64")):
            with self.subTest(size=size):
                self.assertEqual(list(_library.in_folder(root, True, size)),
                                 [os.path.join(root, machine, "ZELProbe.dll"), os.path.join(root, "ZELProbe.dll")])

    def test_other_systems_look_in_the_folder_only(self):
        self.assertEqual(list(_library.in_folder("lib", False, 8)),
                         [os.path.join("lib", "libZELProbe.so"), os.path.join("lib", "libZELProbe.so.1")])

    def test_library_variable_may_name_a_folder(self):
        old = os.environ.get("ZELPROBE_LIBRARY")
        folder = os.path.dirname(old) if old else os.getcwd()
        try:
            os.environ["ZELPROBE_LIBRARY"] = folder
            first = next(iter(_library.candidate_paths()))
            self.assertEqual(first, next(iter(_library.in_folder(folder))))
        finally:
            if old is None:
                del os.environ["ZELPROBE_LIBRARY"]
            else:
                os.environ["ZELPROBE_LIBRARY"] = old

    def test_on_windows_the_folder_above_the_package_is_tried_after_the_package(self):
        old_env = os.environ.pop("ZELPROBE_LIBRARY", None)
        old_windows = _library._IS_WINDOWS
        try:
            _library._IS_WINDOWS = True
            paths = list(_library.candidate_paths())
        finally:
            _library._IS_WINDOWS = old_windows
            if old_env is not None:
                os.environ["ZELPROBE_LIBRARY"] = old_env
        here = os.path.dirname(os.path.abspath(_library.__file__))
        machine = _library.machine_folder()
        self.assertEqual(paths[:4], [os.path.join(here, machine, "ZELProbe.dll"), os.path.join(here, "ZELProbe.dll"),
                                     os.path.join(os.path.dirname(here), machine, "ZELProbe.dll"),
                                     os.path.join(os.path.dirname(here), "ZELProbe.dll")])


if __name__ == "__main__":
    unittest.main()
