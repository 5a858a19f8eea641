#!/usr/bin/python3
"""The release's exe checker, as it judges the setup tool, against the built tool and copies of it with
one fault each: check_setup_exe_test.py <x86|x64> <ORVALauncherSetup.exe> <version>"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_exe  # noqa: E402

ARCH, EXE, VERSION = sys.argv[1:4]
del sys.argv[1:4]

AS_INVOKER = b'level="asInvoker" uiAccess="false"'


def read_exe():
    with open(EXE, "rb") as f:
        return bytearray(f.read())


def optional_header(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 4 + 20


def asking_for(level):
    """The manifest's execution level changed in place; the manifest keeps its length and stays well-formed."""
    def fault(data):
        at = data.find(AS_INVOKER)
        assert at >= 0, "the manifest's execution level is not where the fault expects it"
        new = f'level="{level}"'.encode()
        data[at:at + len(AS_INVOKER)] = new + b" " * (len(AS_INVOKER) - len(new))
    return fault


def set_subsystem(value):
    def fault(data):
        struct.pack_into("<H", data, optional_header(data) + 68, value)
    return fault


def clear_flag(bit):
    def fault(data):
        at = optional_header(data) + 70
        struct.pack_into("<H", data, at, struct.unpack_from("<H", data, at)[0] & ~bit)
    return fault


class CheckSetupExe(unittest.TestCase):
    def problems(self, data):
        return check_exe.check_file_data(bytes(data), ARCH, VERSION, "setup")

    def test_the_built_tool_passes(self):
        self.assertEqual(self.problems(read_exe()), [])

    def test_each_fault_is_named(self):
        # Elevated, the tool would edit the administrator's profile instead of the user's.
        cases = [
            ("asks for administrator rights", asking_for("requireAdministrator"), "execution level"),
            ("asks for the highest rights there are", asking_for("highestAvailable"), "execution level"),
            ("a window instead of a console", set_subsystem(check_exe.GUI_SUBSYSTEM), "subsystem is"),
            ("no DEP", clear_flag(check_exe.NX_COMPAT), "NX_COMPAT is not set"),
        ]
        for name, fault, expected in cases:
            with self.subTest(name):
                data = read_exe()
                fault(data)
                problems = self.problems(data)
                self.assertTrue(any(expected in p for p in problems), problems)


if __name__ == "__main__":
    unittest.main(verbosity=2)
