#!/usr/bin/env python3
"""Writes the release zip, the same bytes from the same inputs:
make_package.py --version V --epoch SECONDS --x86 EXE --setup EXE --x64 EXE --packaging DIR --changelog FILE OUT.zip

Entries in a fixed order, each with the time `epoch` (the commit's), fixed permissions and no
extra fields; text files with Windows line ends; SHA256SUMS last, over all the others.
"""
import argparse
import hashlib
import pathlib
import sys
import time
import zipfile

TEXT_FILES = ("INSTALL.md", "TROUBLESHOOTING.md", "exe.xml", "add-on.xml")
ZIP_EPOCH = 315532800  # 1980-01-01, the earliest time a zip entry can hold


def text_bytes(text, version):
    """A text file as shipped: the version filled in, Windows line ends."""
    return text.replace("@VERSION@", version).replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def package_files(args):
    """(name in the zip, bytes) in the order they are written."""
    files = [
        ("ORVALauncher.exe", pathlib.Path(args.x86).read_bytes()),
        ("ORVALauncherSetup.exe", pathlib.Path(args.setup).read_bytes()),
        ("x64/ORVALauncher.exe", pathlib.Path(args.x64).read_bytes()),
    ]
    for name in TEXT_FILES:
        text = (pathlib.Path(args.packaging) / name).read_text(encoding="utf-8")
        files.append((name, text_bytes(text, args.version)))
    changelog = pathlib.Path(args.changelog).read_text(encoding="utf-8")
    files.append(("CHANGELOG.md", text_bytes(changelog, args.version)))
    sums = "".join(f"{hashlib.sha256(data).hexdigest()}  {name}\n" for name, data in files)
    files.append(("SHA256SUMS", sums.encode("ascii")))
    return files


def write_zip(out, files, epoch):
    stamp = time.gmtime(max(epoch, ZIP_EPOCH))[:6]
    with zipfile.ZipFile(out, "w") as archive:
        for name, data in files:
            entry = zipfile.ZipInfo(name, date_time=stamp)
            entry.compress_type = zipfile.ZIP_DEFLATED
            entry.create_system = 3  # Unix, so that the permissions below are read
            entry.external_attr = (0o100644 << 16)
            archive.writestr(entry, data, compresslevel=9)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("--version", "--x86", "--setup", "--x64", "--packaging", "--changelog"):
        parser.add_argument(option, required=True)
    parser.add_argument("--epoch", type=int, required=True)
    parser.add_argument("out")
    args = parser.parse_args()
    out = pathlib.Path(args.out)
    out.parent.mkdir(parents=True, exist_ok=True)
    partial = out.with_suffix(".partial")
    write_zip(partial, package_files(args), args.epoch)
    partial.replace(out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
