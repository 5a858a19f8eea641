#!/usr/bin/python3
"""Checks a built exe before it ships: check_exe.py --arch x86|x64 --version V [--kind launcher|setup] EXE...

The PE image is read with pefile (Debian's python3-pefile); what is ours is the rules on top: the
hardening flags, the time stamp, the imported DLLs, and the manifest and version resources with
their values. Prints one line per problem and exits 1 when there is any.
"""
import argparse
import struct
import sys
import xml.etree.ElementTree as ElementTree

try:
    import pefile
except ImportError:
    sys.exit("check_exe: FAILED: no pefile module for this Python; run scripts/setup.sh (python3-pefile) "
             "and use Debian's /usr/bin/python3")

MACHINES = {"x86": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"], "x64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
DYNAMIC_BASE = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE"]
NX_COMPAT = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_NX_COMPAT"]
TERMINAL_SERVER_AWARE = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE"]
HIGH_ENTROPY_VA = pefile.DLL_CHARACTERISTICS["IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA"]
RT_VERSION = pefile.RESOURCE_TYPE["RT_VERSION"]
RT_MANIFEST = pefile.RESOURCE_TYPE["RT_MANIFEST"]
GUI_SUBSYSTEM = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"]
CONSOLE_SUBSYSTEM = pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"]
VFT_APP = 1

# Flags each build must have set (True) or must not have (False). The x86 exe does not opt into
# permanent DEP: controls built with older libraries run window-procedure thunks from data memory,
# which Windows emulates only for exes without NX_COMPAT. A 64-bit process always has DEP.
REQUIRED_FLAGS = {
    "x86": {"DYNAMIC_BASE": True, "TERMINAL_SERVER_AWARE": True, "NX_COMPAT": False},
    "x64": {"DYNAMIC_BASE": True, "TERMINAL_SERVER_AWARE": True, "NX_COMPAT": True, "HIGH_ENTROPY_VA": True},
}
# The setup tool is a console program that hosts no control: it keeps permanent DEP on both.
SETUP_FLAGS = {
    "x86": {"DYNAMIC_BASE": True, "TERMINAL_SERVER_AWARE": True, "NX_COMPAT": True},
    "x64": {"DYNAMIC_BASE": True, "TERMINAL_SERVER_AWARE": True, "NX_COMPAT": True, "HIGH_ENTROPY_VA": True},
}
# Which exe is which: its subsystem and its flags.
KINDS = {
    "launcher": (GUI_SUBSYSTEM, "Windows GUI", REQUIRED_FLAGS),
    "setup": (CONSOLE_SUBSYSTEM, "console", SETUP_FLAGS),
}
FLAG_BITS = {"DYNAMIC_BASE": DYNAMIC_BASE, "NX_COMPAT": NX_COMPAT,
             "TERMINAL_SERVER_AWARE": TERMINAL_SERVER_AWARE, "HIGH_ENTROPY_VA": HIGH_ENTROPY_VA}

# The KnownDLLs of every Windows from 7 to 11: the loader takes them from the system folder
# whatever sits beside the exe. ntdll.dll is loaded before any search. Anything else is looked for
# in the exe's own folder first, where a planted copy would run.
KNOWN_DLLS = {
    "advapi32.dll", "clbcatq.dll", "comdlg32.dll", "gdi32.dll", "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "msctf.dll", "msvcrt.dll", "normaliz.dll", "nsi.dll", "ole32.dll", "oleaut32.dll",
    "psapi.dll", "rpcrt4.dll", "sechost.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
    "user32.dll", "wldap32.dll", "ws2_32.dll", "ntdll.dll",
}
# Other imports each kind of exe may have, each with why no copy beside the exe is loaded instead.
# The setup tool may have none: it is unzipped and run from Downloads, beside whatever else is there.
OTHER_DLLS = {
    # None today; a new one goes here with its reason.
    "launcher": {},
    "setup": {},
}
# DLLs the launcher loads only for the call that needs them: imported, they would sit in the working
# set of every waiting launcher (the shell's DLL loads a dozen more in turn).
LOADED_WHEN_NEEDED = {"launcher": {"shell32.dll"}, "setup": set()}
DESCRIPTION = "Launcher foe ORVA"
MAKER = "ORVA"
MAKER_ENTRIES = ("CompanyName", "InternalName", "LegalCopyright", "LegalTrademarks")
EMPTY_ENTRIES = ("OriginalFilename", "ProductName", "Comments")
MANIFEST_NS = "{urn:schemas-microsoft-com:asm.v1}"
NODE_HEADER = 6  # wLength, wValueLength, wType


class BadImage(Exception):
    """The file is not a PE image, or a part the checks read is malformed."""


def load(data):
    try:
        image = pefile.PE(data=data, fast_load=True)
        image.parse_data_directories(directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                                                  pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    except pefile.PEFormatError as e:
        raise BadImage(f"not a PE image: {e.value}") from None
    # pefile reads what is there; a cut-off download would only show as missing parts.
    for section in image.sections:
        end = section.PointerToRawData + section.SizeOfRawData
        if end > len(data):
            name = section.Name.rstrip(b"\0").decode("ascii", "replace")
            raise BadImage(f"truncated: section {name} ends at byte {end}, the file at {len(data)}")
    return image


def resources(image, type_id):
    """The data of every resource of one numeric type, any name and language."""
    found = []
    for kind in getattr(image, "DIRECTORY_ENTRY_RESOURCE", None) and image.DIRECTORY_ENTRY_RESOURCE.entries or []:
        if kind.id != type_id or not hasattr(kind, "directory"):
            continue
        for name in kind.directory.entries:
            for language in getattr(name, "directory", None) and name.directory.entries or []:
                entry = language.data.struct
                data = image.get_data(entry.OffsetToData, entry.Size)
                if len(data) != entry.Size:
                    raise BadImage(f"resource of type {type_id} ends past the end of the file")
                found.append(data)
    return found


def check_version_layout(block):
    """Walks the nodes of a version resource and names the first that is malformed.

    Windows reads the block by these lengths; a node that overruns its parent or the block, or a
    key without its terminator, is read differently by every reader, so it must not ship. Every
    step moves forward by at least a node header, so the walk ends on any input."""
    def node(start, end, parent):
        where = f"the version resource's node at byte {start} (in {parent})"
        if end - start < NODE_HEADER:
            raise BadImage(f"{where} is cut off: {end - start} bytes left of {len(block)}")
        length, value_length, is_text = struct.unpack_from("<HHH", block, start)
        if length < NODE_HEADER:
            raise BadImage(f"{where} has length {length}")
        if start + length > end:
            raise BadImage(f"{where} has length {length}, {start + length - end} bytes past the end of {parent}")
        stop = start + length
        key_end = start + NODE_HEADER
        while key_end + 2 <= stop and block[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        if key_end + 2 > stop:
            raise BadImage(f"{where} has a key without its terminator")
        key = block[start + NODE_HEADER:key_end].decode("utf-16-le", "replace")
        value_end = ((key_end + 2 + 3) & ~3) + (value_length * 2 if is_text else value_length)
        if value_end > stop:
            raise BadImage(f"{where}, {key}, has a value past its end")
        child = (value_end + 3) & ~3
        while child < stop:
            child = (child + node(child, stop, key) + 3) & ~3
        return length

    if not block:
        raise BadImage("the version resource is empty")
    node(0, len(block), "the resource")


def version_from(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def text(value):
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else value


def check_version_resource(image, version):
    blocks = resources(image, RT_VERSION)
    if len(blocks) != 1:
        return [f"expected one version resource, found {len(blocks)}"]
    check_version_layout(blocks[0])
    fixed = getattr(image, "VS_FIXEDFILEINFO", None)
    if not fixed or fixed[0].Signature != 0xFEEF04BD:
        return ["the version resource has no fixed file information"]
    fixed = fixed[0]
    problems = []
    for what, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                         ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        if version_from(ms, ls) != version:
            problems.append(f"fixed {what} version is {version_from(ms, ls)}, expected {version}")
    if fixed.FileType != VFT_APP:
        problems.append(f"file type is {fixed.FileType}, expected an application ({VFT_APP})")

    infos = [info for group in getattr(image, "FileInfo", []) for info in group]
    tables = {text(t.LangID).upper(): t for i in infos if i.Key == b"StringFileInfo" for t in i.StringTable}
    table = tables.get("040904E4")
    if table is None:
        return problems + [f"no US English / 1252 string table (found {sorted(tables) or 'none'})"]
    strings = {text(k): text(v) for k, v in table.entries.items()}
    expected = {"FileVersion": version, "ProductVersion": version, "FileDescription": DESCRIPTION}
    expected.update({name: MAKER for name in MAKER_ENTRIES})
    expected.update({name: "" for name in EMPTY_ENTRIES})
    for name, value in expected.items():
        if strings.get(name) != value:
            problems.append(f"version string {name} is {strings.get(name)!r}, expected {value!r}")

    translations = [text(v) for i in infos if i.Key == b"VarFileInfo" for var in i.Var
                    for k, v in var.entry.items() if k == b"Translation"]
    if translations != ["0x0409 0x04e4"]:
        problems.append(f"the version resource's translation is {translations}, not US English, code page 1252")
    return problems


def check_manifest(image, version):
    manifests = resources(image, RT_MANIFEST)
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


def check_flags(characteristics, arch, required=REQUIRED_FLAGS):
    problems = []
    for name, wanted in required[arch].items():
        if bool(characteristics & FLAG_BITS[name]) != wanted:
            problems.append(f"{name} is {'not set' if wanted else 'set'}, the {arch} exe must "
                            f"{'have' if wanted else 'not have'} it")
    return problems


def check_image(image, arch, version, kind="launcher"):
    subsystem, subsystem_name, required = KINDS[kind]
    problems = []
    machine = image.FILE_HEADER.Machine
    if machine != MACHINES[arch]:
        problems.append(f"machine is {machine:#x}, expected {arch} ({MACHINES[arch]:#x})")
    if image.FILE_HEADER.TimeDateStamp != 0:
        problems.append(f"the PE header carries a time stamp ({image.FILE_HEADER.TimeDateStamp}): builds would differ")
    if image.OPTIONAL_HEADER.Subsystem != subsystem:
        problems.append(f"subsystem is {image.OPTIONAL_HEADER.Subsystem}, expected {subsystem_name} ({subsystem})")
    problems += check_flags(image.OPTIONAL_HEADER.DllCharacteristics, arch, required)
    dlls = [entry.dll.decode("ascii", "replace") for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", [])]
    if not dlls:
        problems.append("no imports found")
    for dll in dlls:
        if dll.lower() not in KNOWN_DLLS and dll.lower() not in OTHER_DLLS[kind]:
            problems.append(f"imports {dll}, which is no KnownDLL: a copy beside the exe would be loaded")
        elif dll.lower() in LOADED_WHEN_NEEDED[kind]:
            problems.append(f"imports {dll}, which the {kind} loads only when a call needs it")
    problems += check_dep_left_to_the_system(image, arch, kind)
    problems += check_no_c_runtime_paths(image)
    return problems + check_manifest(image, version) + check_version_resource(image, version)


# Functions by which the x86 launcher would turn permanent DEP on for itself, defeating its
# missing NX_COMPAT: the system's policy must decide.
DEP_SWITCHES = {b"SetProcessDEPPolicy", b"SetProcessMitigationPolicy"}


def check_dep_left_to_the_system(image, arch, kind):
    if arch != "x86" or kind != "launcher":
        return []
    imported = {i.name for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", []) for i in entry.imports if i.name}
    return [f"imports {name.decode()}, which could turn DEP on" for name in sorted(imported & DEP_SWITCHES)]


# The C runtime's functions that take a file or folder path. The system's msvcrt.dll refuses any
# path holding "?" (every "\\?\" path) in its stat and find calls, and a folder path that ends in
# a backslash; Wine's C runtime accepts both, so only this rule keeps them out. Our code asks
# Windows itself (CreateFileW, GetFileAttributesW, FindFirstFileExW, CreateDirectoryW, ...).
C_RUNTIME_DLLS = ("msvcrt.dll", "ucrtbase.dll", "api-ms-win-crt-")
C_RUNTIME_PATH_FUNCTIONS = {
    name.encode() for stem in (
        "access", "chdir", "chmod", "creat", "fullpath", "mkdir", "mktemp", "open", "rmdir", "sopen",
        "sopen_s", "tempnam", "unlink", "utime", "utime32", "utime64", "fsopen",
        "stat", "stat32", "stat64", "stati64", "stat32i64", "stat64i32",
        "findfirst", "findfirst32", "findfirst64", "findfirsti64", "findfirst32i64", "findfirst64i32",
        "fopen", "fopen_s", "freopen", "freopen_s", "rename", "remove")
    for name in ("_" + stem, "_w" + stem, stem)
}


def check_no_c_runtime_paths(image):
    found = set()
    for entry in getattr(image, "DIRECTORY_ENTRY_IMPORT", []):
        dll = entry.dll.decode("ascii", "replace").lower()
        if dll.startswith(C_RUNTIME_DLLS):
            found |= {i.name for i in entry.imports if i.name in C_RUNTIME_PATH_FUNCTIONS}
    return [f"imports {name.decode()} from the C runtime, which refuses long (\\\\?\\) paths on Windows"
            for name in sorted(found)]


def check_file_data(data, arch, version, kind="launcher"):
    try:
        return check_image(load(data), arch, version, kind)
    except BadImage as e:
        return [f"cannot read it: {e}"]


def check_file(path, arch, version, kind="launcher"):
    with open(path, "rb") as f:
        return check_file_data(f.read(), arch, version, kind)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--arch", choices=sorted(MACHINES), required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--kind", choices=sorted(KINDS), default="launcher")
    parser.add_argument("exe", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.exe:
        problems = check_file(path, args.arch, args.version, args.kind)
        for problem in problems:
            print(f"check_exe: {path}: {problem}")
        if problems:
            failed = True
        else:
            print(f"check_exe: {path}: {args.arch}, hardened, KnownDLLs only (or reasoned), manifest and version {args.version}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
