#!/usr/bin/env python3
"""The release's exe checker against a good exe and copies of it with one fault each:
check_exe_test.py <x86|x64> <ORVALauncher.exe> <version>"""
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_exe  # noqa: E402

ARCH, EXE, VERSION = sys.argv[1:4]
del sys.argv[1:4]


def read_exe():
    with open(EXE, "rb") as f:
        return bytearray(f.read())


def characteristics_offset(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 4 + 20 + 70


def clear_flag(bit):
    def fault(data):
        at = characteristics_offset(data)
        struct.pack_into("<H", data, at, struct.unpack_from("<H", data, at)[0] & ~bit)
    return fault


def stamp_time(data):
    struct.pack_into("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8, 0x5F000000)


def replace(old, new):
    assert len(old) == len(new)

    def fault(data):
        at = data.find(old)
        assert at >= 0, f"{old!r} not in the exe"
        data[at:at + len(old)] = new
    return fault


def utf16(text):
    return text.encode("utf-16-le")


def truncate(data):
    del data[0x200:]


class CheckExe(unittest.TestCase):
    def problems(self, data):
        return check_exe.check_file_data(bytes(data), ARCH, VERSION)

    def test_the_built_exe_passes(self):
        self.assertEqual(self.problems(read_exe()), [])

    def test_each_fault_is_named(self):
        cases = [
            ("no ASLR", clear_flag(check_exe.DYNAMIC_BASE), "DYNAMIC_BASE is not set"),
            ("no DEP", clear_flag(check_exe.NX_COMPAT), "NX_COMPAT is not set"),
            ("not terminal-server aware", clear_flag(check_exe.TERMINAL_SERVER_AWARE), "TERMINAL_SERVER_AWARE"),
            ("time stamp", stamp_time, "time stamp"),
            ("a MinGW runtime DLL", replace(b"msvcrt.dll", b"libgcc.dll"), "imports libgcc.dll"),
            ("another description", replace(utf16("Launcher foe"), utf16("Launcher for")), "FileDescription"),
            ("another maker", replace(utf16("ORVA\0\0"), utf16("ORVB\0\0")), "CompanyName"),
            ("another string version", replace(utf16(VERSION), utf16(VERSION[:-1] + "9")), "FileVersion"),
            ("manifest not well-formed", replace(b"</assembly>", b"</assembli>"), "not well-formed"),
            ("manifest of another version", replace(f'version="{VERSION}"'.encode(),
                                                    f'version="{VERSION[:-1]}9"'.encode()), "manifest version"),
            ("no version resource", replace(b"V\0S\0_\0V\0E\0R\0", b"X\0S\0_\0V\0E\0R\0"), "fixed file"),
            ("truncated", truncate, "cannot read"),
        ]
        if ARCH == "x64":
            cases.append(("low entropy ASLR", clear_flag(check_exe.HIGH_ENTROPY_VA), "HIGH_ENTROPY_VA is not set"))
        for name, fault, expected in cases:
            with self.subTest(name):
                data = read_exe()
                fault(data)
                problems = self.problems(data)
                self.assertTrue(any(expected in p for p in problems), problems)

    def test_the_other_architecture_is_refused(self):
        other = "x86" if ARCH == "x64" else "x64"
        problems = check_exe.check_file_data(bytes(read_exe()), other, VERSION)
        self.assertTrue(any(p.startswith("machine is") for p in problems), problems)


if __name__ == "__main__":
    unittest.main(verbosity=2)
