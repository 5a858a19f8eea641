#!/usr/bin/python3
"""The release's exe checker against good exes and copies of them with one fault each:
check_exe_test.py <x86|x64> <ORVALauncher.exe> <version> <ORVALauncherSetup.exe>"""
import os
import signal
import struct
import sys
import time
import unittest

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "scripts"))
import check_exe  # noqa: E402

ARCH, EXE, VERSION, SETUP_EXE = sys.argv[1:5]
del sys.argv[1:5]


def read_exe(path=EXE):
    with open(path, "rb") as f:
        return bytearray(f.read())


def characteristics_offset(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 4 + 20 + 70


def flip_flag(bit):
    def fault(data):
        at = characteristics_offset(data)
        struct.pack_into("<H", data, at, struct.unpack_from("<H", data, at)[0] ^ bit)
    return fault


def set_subsystem(value):
    def fault(data):
        struct.pack_into("<H", data, characteristics_offset(data) - 2, value)
    return fault


AS_INVOKER = b'level="asInvoker" uiAccess="false"'


def asking_for(level):
    """The manifest's execution level changed in place; the manifest keeps its length and stays well-formed."""
    def fault(data):
        at = data.find(AS_INVOKER)
        assert at >= 0, "the manifest's execution level is not where the fault expects it"
        new = f'level="{level}"'.encode()
        data[at:at + len(AS_INVOKER)] = new + b" " * (len(AS_INVOKER) - len(new))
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


def importing_from_the_c_runtime(function):
    """A C runtime import renamed in place to `function`, over a longer name, so nothing moves."""
    def fault(data):
        image = pefile.PE(data=bytes(data), fast_load=True)
        image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"]])
        at, old = next((i.name_offset, i.name) for entry in image.DIRECTORY_ENTRY_IMPORT
                       if entry.dll.lower() == b"msvcrt.dll" for i in entry.imports
                       if i.name and len(i.name) >= len(function))
        data[at:at + len(old)] = function.encode().ljust(len(old), b"\0")
    return fault


def truncate(data):
    del data[0x200:]


# Faults of the version resource's layout, each of which once kept the checker running for good.
def version_node(data, key):
    """The file offset of the version node whose key is `key`."""
    at = data.find(utf16(key + "\0"))
    assert at >= 6, f"no version node {key}"
    return at - 6


def set_length(key, length):
    def fault(data):
        struct.pack_into("<H", data, version_node(data, key), length(data))
    return fault


def key_without_terminator(data):
    start = version_node(data, "VS_VERSION_INFO")
    end = start + struct.unpack_from("<H", data, start)[0]
    key = version_node(data, "StringFileInfo") + 6
    data[key:end] = b"A\0" * ((end - key) // 2)


def cut_version_resource(data):
    image = pefile.PE(data=bytes(data), fast_load=True)
    image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    entry = next(language.data.struct for kind in image.DIRECTORY_ENTRY_RESOURCE.entries
                 if kind.id == check_exe.RT_VERSION for name in kind.directory.entries
                 for language in name.directory.entries)
    struct.pack_into("<I", data, entry.get_file_offset() + 4, 0x80)


def length_of(key, extra=0):
    return lambda data: struct.unpack_from("<H", data, version_node(data, key))[0] + extra


class TookTooLong(Exception):
    pass


def stop_after(seconds):
    def expired(*_):
        raise TookTooLong(f"still running after {seconds} s")
    signal.signal(signal.SIGALRM, expired)
    signal.setitimer(signal.ITIMER_REAL, seconds)


# The system's C runtime refuses long (\\?\) paths in these; both exes must ask Windows itself.
C_RUNTIME_PATH_CASES = [
    (f"the C runtime's {function}", importing_from_the_c_runtime(function), f"imports {function} from the C runtime")
    for function in ("_wstat64", "_wfindfirst64", "_wopen", "_wfopen", "fopen", "_wmkdir", "_wremove")
]


class FaultCases(unittest.TestCase):
    def assert_each_fault_named(self, path, cases):
        for name, fault, expected in cases:
            with self.subTest(name):
                data = read_exe(path)
                fault(data)
                problems = self.problems(data)
                self.assertTrue(any(expected in p for p in problems), problems)


class CheckExe(FaultCases):
    def problems(self, data):
        return check_exe.check_file_data(bytes(data), ARCH, VERSION)

    def test_the_built_exe_passes(self):
        self.assertEqual(self.problems(read_exe()), [])

    def test_each_fault_is_named(self):
        cases = [
            ("no ASLR", flip_flag(check_exe.DYNAMIC_BASE), "DYNAMIC_BASE is not set"),
            ("not terminal-server aware", flip_flag(check_exe.TERMINAL_SERVER_AWARE), "TERMINAL_SERVER_AWARE"),
            ("time stamp", stamp_time, "time stamp"),
            ("a MinGW runtime DLL", replace(b"msvcrt.dll", b"libgcc.dll"), "imports libgcc.dll"),
            ("the shell's DLL at load", replace(b"OLEAUT32.dll", b"SHELL32.dll\0"), "imports SHELL32.dll"),
            ("another description", replace(utf16("Launcher foe"), utf16("Launcher for")), "FileDescription"),
            ("another maker", replace(utf16("ORVA\0\0"), utf16("ORVB\0\0")), "CompanyName"),
            ("another string version", replace(utf16(VERSION), utf16(VERSION[:-1] + "9")), "FileVersion"),
            ("manifest not well-formed", replace(b"</assembly>", b"</assembli>"), "not well-formed"),
            ("manifest of another version", replace(f'version="{VERSION}"'.encode(),
                                                    f'version="{VERSION[:-1]}9"'.encode()), "manifest version"),
            ("no version resource", replace(b"V\0S\0_\0V\0E\0R\0", b"X\0S\0_\0V\0E\0R\0"), "fixed file"),
            ("truncated", truncate, "cannot read"),
        ] + C_RUNTIME_PATH_CASES
        if ARCH == "x64":
            cases += [("no DEP", flip_flag(check_exe.NX_COMPAT), "NX_COMPAT is not set"),
                      ("low entropy ASLR", flip_flag(check_exe.HIGH_ENTROPY_VA), "HIGH_ENTROPY_VA is not set")]
        else:
            cases += [("permanent DEP", flip_flag(check_exe.NX_COMPAT), "NX_COMPAT is set"),
                      ("DEP turned on by the exe", replace(b"WaitForSingleObject", b"SetProcessDEPPolicy"),
                       "imports SetProcessDEPPolicy")]
        self.assert_each_fault_named(EXE, cases)

    def test_a_malformed_version_resource_ends_with_an_error(self):
        cases = [
            ("a node of length 0", set_length("StringFileInfo", lambda data: 0), "has length 0"),
            ("a key without its terminator", key_without_terminator, "key without its terminator"),
            ("a truncated block", cut_version_resource, "past the end of the resource"),
            ("a length past the end", set_length("VS_VERSION_INFO", lambda data: 0xFFF0),
             "past the end of the resource"),
            ("a child longer than its parent", set_length("040904E4", length_of("StringFileInfo", 8)),
             "past the end of StringFileInfo"),
        ]
        for name, fault, expected in cases:
            with self.subTest(name):
                data = read_exe()
                fault(data)
                start = time.monotonic()
                stop_after(2)
                try:
                    problems = self.problems(data)
                finally:
                    signal.setitimer(signal.ITIMER_REAL, 0)
                self.assertLess(time.monotonic() - start, 1)
                self.assertTrue(any("version resource" in p and expected in p for p in problems), problems)

    def test_the_other_architecture_is_refused(self):
        other = "x86" if ARCH == "x64" else "x64"
        problems = check_exe.check_file_data(bytes(read_exe()), other, VERSION)
        self.assertTrue(any(p.startswith("machine is") for p in problems), problems)


class CheckSetupExe(FaultCases):
    def problems(self, data):
        return check_exe.check_file_data(bytes(data), ARCH, VERSION, "setup")

    def test_the_built_tool_passes(self):
        self.assertEqual(self.problems(read_exe(SETUP_EXE)), [])

    def test_each_fault_is_named(self):
        # Elevated, the tool would edit the administrator's profile instead of the user's.
        self.assert_each_fault_named(SETUP_EXE, [
            ("asks for administrator rights", asking_for("requireAdministrator"), "execution level"),
            ("asks for the highest rights there are", asking_for("highestAvailable"), "execution level"),
            ("a window instead of a console", set_subsystem(check_exe.GUI_SUBSYSTEM), "subsystem is"),
            ("no DEP", flip_flag(check_exe.NX_COMPAT), "NX_COMPAT is not set"),
            # Run from Downloads, the tool may import no DLL that the loader looks for beside it.
            ("a DLL that is no KnownDLL", replace(b"SHELL32.dll", b"UxTheme.dll"), "imports UxTheme.dll"),
        ] + C_RUNTIME_PATH_CASES)


if __name__ == "__main__":
    unittest.main(verbosity=2)
