#!/usr/bin/env python3
"""Checks the include edges of the source tree against the layers of the design.

Every library folder may include its own headers and those of the libraries
below it, never one above or beside it that it does not build on; Qt headers
appear only in the interface folders. The build already refuses an include of
a library that is not linked; this check also catches a link that goes up.
Prints one line per offending include and exits 1 when there is any.
"""
import os
import re
import sys

ROOT = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))

FORMATS_BASE = ["vocabulary", "core", "platform/native"]
# Library folder -> the library folders it may include (besides itself).
ALLOWED = {
    "platform/native": [],
    "core": ["platform/native"],
    "platform/foundation": ["platform/native"],
    "platform/contacts": ["platform/foundation", "platform/native"],
    "vocabulary": ["core", "platform/native"],
    "formats/csv": FORMATS_BASE,
    "formats/xls": FORMATS_BASE,
    "formats/xlsx": FORMATS_BASE,
    "formats/vcard": FORMATS_BASE,
    "formats/tasks": ["formats/vcard"] + FORMATS_BASE,
    "formats/sheet": ["formats/xls", "formats/xlsx", "formats/tasks", "formats/vcard", "formats/csv"] + FORMATS_BASE,
}
FORMATS = [k for k in ALLOWED if k.startswith("formats/")]
PLATFORM = ["platform/foundation", "platform/contacts", "platform/native"]
# The services library is built as one, but its folders are layers of their
# own: the model at the bottom, the local store on it, the device bridge on
# the store, the book service on top; the import and export task fronts on
# the model beside them.
BELOW_SERVICES = FORMATS + ["vocabulary", "core"] + PLATFORM
ALLOWED["services/model"] = BELOW_SERVICES
ALLOWED["services/tasks"] = ["services/model"] + BELOW_SERVICES
ALLOWED["services/store"] = ["services/model"] + BELOW_SERVICES
ALLOWED["services/device"] = ["services/store", "services/model"] + BELOW_SERVICES
ALLOWED["services/book"] = ["services/device", "services/store", "services/model"] + BELOW_SERVICES
SERVICES = ["services/book", "services/device", "services/store", "services/tasks", "services/model"]
ALLOWED["services/tests"] = SERVICES + BELOW_SERVICES
ALLOWED["transfer/cloud"] = SERVICES + BELOW_SERVICES
ALLOWED["transfer/wifi"] = SERVICES + BELOW_SERVICES
ALLOWED["oldversion/engine"] = SERVICES + BELOW_SERVICES
BELOW_UI = ["transfer/cloud", "transfer/wifi", "oldversion/engine"] + SERVICES + BELOW_SERVICES
ALLOWED["platform/ui"] = PLATFORM
ALLOWED["ui/main"] = ["platform/ui"] + BELOW_UI
ALLOWED["ui/transfer"] = ["ui/main", "platform/ui"] + BELOW_UI
ALLOWED["oldversion/ui"] = ["ui/main", "ui/transfer", "platform/ui"] + BELOW_UI
ALLOWED["app"] = ["oldversion/ui", "ui/transfer", "ui/main", "platform/ui"] + BELOW_UI
# Programs above every library.
TOP = ["bench", "fuzz"]

# The start-up benchmark's yardstick is a bare Qt window, written against Qt
# alone so that it measures Qt and nothing of ours.
QT_FOLDERS = ("platform/ui", "ui/", "oldversion/ui", "app", "bench/startup_empty_window.cpp")
LIBRARIES = sorted(ALLOWED, key=len, reverse=True)
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$)")


def library_of(path):
    """The library folder a repository path lies in, or None."""
    for lib in LIBRARIES:
        if path == lib or path.startswith(lib + "/"):
            return lib
    return None


def main():
    problems = []
    for top in ALLOWED.keys() | set(TOP):
        base = os.path.join(ROOT, top)
        if not os.path.isdir(base):
            continue
        for folder, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            for name in files:
                if not name.endswith((".h", ".hpp", ".cpp", ".cc", ".c")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), ROOT)
                own = library_of(path) if top not in TOP else None
                if own is None and top not in TOP:
                    continue
                with open(os.path.join(ROOT, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, header = m.groups()
                        where = f"{path}:{number}: {header}"
                        if kind == "<" and QT_HEADER.match(header) and not path.startswith(QT_FOLDERS):
                            problems.append(f"{where}: Qt outside the interface folders")
                        if kind != '"' or own is None:
                            continue
                        target = library_of(header)
                        if target is None or target == own:
                            continue
                        if target not in ALLOWED[own]:
                            problems.append(f"{where}: {own} may not include {target}")
    for p in sorted(problems):
        print(p)
    print(f"{len(problems)} include edges against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
