#!/usr/bin/env python3
"""Checks a built ORVALauncher.exe before it ships: check_exe.py --arch x86|x64 --version V EXE...

Reads the PE headers directly (no tools besides Python): the hardening flags, the time stamp,
the imported DLLs, and the manifest and version resources with their values. Prints one line
per problem and exits 1 when there is any.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

MACHINES = {"x86": 0x014C, "x64": 0x8664}
DYNAMIC_BASE, NX_COMPAT, TERMINAL_SERVER_AWARE, HIGH_ENTROPY_VA = 0x40, 0x100, 0x8000, 0x20
RT_VERSION, RT_MANIFEST = 16, 24
FIXED_INFO_SIGNATURE = 0xFEEF04BD
VFT_APP = 1
GUI_SUBSYSTEM = 2

# Windows' own DLLs; anything else (a MinGW runtime DLL above all) would have to ship too.
WINDOWS_DLLS = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "ole32.dll", "oleaut32.dll", "advapi32.dll",
    "shell32.dll", "shlwapi.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll", "version.dll",
    "ntdll.dll", "rpcrt4.dll", "uxtheme.dll", "windowscodecs.dll",
}
DESCRIPTION = "Launcher foe ORVA"
MAKER = "ORVA"
MAKER_ENTRIES = ("CompanyName", "InternalName", "LegalCopyright", "LegalTrademarks")
EMPTY_ENTRIES = ("OriginalFilename", "ProductName", "Comments")
MANIFEST_NS = "{urn:schemas-microsoft-com:asm.v1}"


class BadImage(Exception):
    """The file is not a PE image this checker can read."""


class Image:
    """The parts of a PE image that the checks read."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise BadImage("no MZ header")
        pe = self.u32(0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise BadImage("no PE signature")
        coff = pe + 4
        self.machine, sections, self.time_stamp = struct.unpack_from("<HHI", data, coff)
        optional_size = self.u16(coff + 16)
        optional = coff + 20
        magic = self.u16(optional)
        if magic not in (0x10B, 0x20B):
            raise BadImage(f"unknown optional header magic {magic:#x}")
        wide = magic == 0x20B
        self.subsystem = self.u16(optional + 68)
        self.dll_characteristics = self.u16(optional + 70)
        directories = optional + (112 if wide else 96)
        count = self.u32(directories - 4)
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        self.sections = []
        table = optional + optional_size
        for i in range(sections):
            size, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw_offset))

    def u16(self, offset):
        return struct.unpack_from("<H", self.data, offset)[0]

    def u32(self, offset):
        return struct.unpack_from("<I", self.data, offset)[0]

    def offset(self, rva):
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise BadImage(f"RVA {rva:#x} is in no section")

    def c_string(self, rva):
        start = self.offset(rva)
        return self.data[start:self.data.index(b"\0", start)].decode("ascii", "replace")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def imported_dlls(self):
        rva, size = self.directory(1)
        names = []
        if not size:
            return names
        entry = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, entry)
            if not (lookup or name or thunks):
                return names
            names.append(self.c_string(name))
            entry += 20

    def resources(self, type_id):
        """The data of every resource of one numeric type, any name and language."""
        rva, size = self.directory(2)
        if not size:
            return []
        root = self.offset(rva)
        found = []

        def walk(directory, depth):
            named, ids = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, directory + 16 + 8 * i)
                if depth == 0 and (name & 0x80000000 or name != type_id):
                    continue
                if target & 0x80000000:
                    walk(root + (target & 0x7FFFFFFF), depth + 1)
                else:
                    data_rva, data_size = struct.unpack_from("<II", self.data, root + target)
                    start = self.offset(data_rva)
                    found.append(self.data[start:start + data_size])

        walk(root, 0)
        return found


def version_nodes(block, offset=0):
    """Parses one node of a version resource: (key, value bytes, is text, children)."""
    length, value_length, is_text = struct.unpack_from("<HHH", block, offset)
    key_end = offset + 6
    while block[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = block[offset + 6:key_end].decode("utf-16-le")
    value_start = (key_end + 2 + 3) & ~3
    value_bytes = value_length * 2 if is_text else value_length
    value = block[value_start:value_start + value_bytes]
    children = []
    child = (value_start + value_bytes + 3) & ~3
    while child < offset + length:
        node = version_nodes(block, child)
        children.append(node)
        child = (child + node[4] + 3) & ~3
    return key, value, is_text, children, length


def text_of(value):
    return value.decode("utf-16-le").rstrip("\0")


def version_from(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def check_version_resource(image, version):
    blocks = image.resources(RT_VERSION)
    if len(blocks) != 1:
        return [f"expected one version resource, found {len(blocks)}"]
    key, fixed, _, children, _ = version_nodes(blocks[0])
    problems = []
    if key != "VS_VERSION_INFO" or len(fixed) < 52 or struct.unpack_from("<I", fixed)[0] != FIXED_INFO_SIGNATURE:
        return ["the version resource has no fixed file information"]
    fields = struct.unpack_from("<13I", fixed)
    for what, ms, ls in (("file", fields[2], fields[3]), ("product", fields[4], fields[5])):
        if version_from(ms, ls) != version:
            problems.append(f"fixed {what} version is {version_from(ms, ls)}, expected {version}")
    if fields[9] != VFT_APP:
        problems.append(f"file type is {fields[9]}, expected an application ({VFT_APP})")

    tables = {c[0].upper(): c for s in children if s[0] == "StringFileInfo" for c in s[3]}
    table = tables.get("040904E4")
    if table is None:
        return problems + [f"no US English / 1252 string table (found {sorted(tables) or 'none'})"]
    strings = {node[0]: text_of(node[1]) for node in table[3]}
    expected = {"FileVersion": version, "ProductVersion": version, "FileDescription": DESCRIPTION}
    expected.update({name: MAKER for name in MAKER_ENTRIES})
    expected.update({name: "" for name in EMPTY_ENTRIES})
    for name, value in expected.items():
        if strings.get(name) != value:
            problems.append(f"version string {name} is {strings.get(name)!r}, expected {value!r}")

    translations = [c[1] for s in children if s[0] == "VarFileInfo" for c in s[3] if c[0] == "Translation"]
    if translations != [struct.pack("<HH", 0x0409, 1252)]:
        problems.append("the version resource's translation is not US English, code page 1252")
    return problems


def check_manifest(image, version):
    manifests = image.resources(RT_MANIFEST)
    if len(manifests) != 1:
        return [f"expected one manifest, found {len(manifests)}"]
    try:
        root = ElementTree.fromstring(manifests[0])
    except ElementTree.ParseError as e:
        # Windows refuses to start an exe whose manifest is not well-formed.
        return [f"the manifest is not well-formed XML: {e}"]
    problems = []
    identity = root.find(MANIFEST_NS + "assemblyIdentity")
    if identity is None or identity.get("version") != version:
        found = None if identity is None else identity.get("version")
        problems.append(f"manifest version is {found!r}, expected {version!r}")
    description = root.find(MANIFEST_NS + "description")
    if description is None or description.text != DESCRIPTION:
        problems.append(f"manifest description is not {DESCRIPTION!r}")
    levels = [e.get("level") for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if levels != ["asInvoker"]:
        problems.append(f"manifest execution level is {levels}, expected ['asInvoker']")
    return problems


def check_image(image, arch, version):
    problems = []
    if image.machine != MACHINES[arch]:
        problems.append(f"machine is {image.machine:#x}, expected {arch} ({MACHINES[arch]:#x})")
    if image.time_stamp != 0:
        problems.append(f"the PE header carries a time stamp ({image.time_stamp}): builds would differ")
    if image.subsystem != GUI_SUBSYSTEM:
        problems.append(f"subsystem is {image.subsystem}, expected Windows GUI ({GUI_SUBSYSTEM})")
    flags = {"DYNAMIC_BASE": DYNAMIC_BASE, "NX_COMPAT": NX_COMPAT, "TERMINAL_SERVER_AWARE": TERMINAL_SERVER_AWARE}
    if arch == "x64":
        flags["HIGH_ENTROPY_VA"] = HIGH_ENTROPY_VA
    for name, bit in flags.items():
        if not image.dll_characteristics & bit:
            problems.append(f"{name} is not set")
    dlls = image.imported_dlls()
    if not dlls:
        problems.append("no imports found")
    for dll in dlls:
        if dll.lower() not in WINDOWS_DLLS:
            problems.append(f"imports {dll}, which is not one of Windows' own DLLs")
    return problems + check_manifest(image, version) + check_version_resource(image, version)


def check_file_data(data, arch, version):
    try:
        return check_image(Image(data), arch, version)
    except (BadImage, struct.error, ValueError, IndexError) as e:
        return [f"cannot read it as a PE image: {e}"]


def check_file(path, arch, version):
    with open(path, "rb") as f:
        return check_file_data(f.read(), arch, version)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", choices=sorted(MACHINES), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("exe", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.exe:
        problems = check_file(path, args.arch, args.version)
        for problem in problems:
            print(f"check_exe: {path}: {problem}")
        if problems:
            failed = True
        else:
            print(f"check_exe: {path}: {args.arch}, hardened, Windows DLLs only, manifest and version {args.version}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
