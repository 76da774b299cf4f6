#!/usr/bin/env python3
"""Checks the include edges of the source tree against the layers of the design.

Every library folder may include its own headers and those of the libraries
below it, never one above or beside it that it does not build on; Qt headers
appear only in the interface folders. The build already refuses an include of
a library that is not linked; this check also catches a link that goes up.

Two folders keep their files in sub-folders that say what lives where
(SPLIT: services/book and ui/main), each sub-folder a layer of its own inside
the folder's library: a file may include its own sub-folder's headers and
those of the sub-folders it builds on (ALLOWED), never one above or beside
it. No file lies directly in such a folder, and each of its sub-folders (its
tests/ excepted, which see all of it) has a layer here. An include names the
file by its path from the repository root, so an include of a library's
path that names no file of the tree is refused too.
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
BELOW_BOOK = ["services/device", "services/store", "services/model"] + BELOW_SERVICES
ALLOWED["services/book"] = BELOW_BOOK
# The book service's sub-folders: the helpers of background jobs (latest job,
# progress) at the bottom, the service with its parts on them, and on the
# service, beside each other, the searches and the save into a device account.
ALLOWED["services/book/jobs"] = BELOW_BOOK
ALLOWED["services/book/service"] = ["services/book/jobs"] + BELOW_BOOK
ALLOWED["services/book/search"] = ["services/book/service", "services/book/jobs"] + BELOW_BOOK
ALLOWED["services/book/saverun"] = ["services/book/service", "services/book/jobs"] + BELOW_BOOK
SERVICES = ["services/book", "services/device", "services/store", "services/tasks", "services/model"]
ALLOWED["services/tests"] = SERVICES + BELOW_SERVICES
ALLOWED["transfer/cloud"] = SERVICES + BELOW_SERVICES
ALLOWED["transfer/wifi"] = SERVICES + BELOW_SERVICES
ALLOWED["oldversion/engine"] = SERVICES + BELOW_SERVICES
BELOW_UI = ["transfer/cloud", "transfer/wifi", "oldversion/engine"] + SERVICES + BELOW_SERVICES
ALLOWED["platform/ui"] = PLATFORM
ALLOWED["ui/main"] = ["platform/ui"] + BELOW_UI
# The main interface's sub-folders, each on those before it: the names and
# texts every screen uses (strings, notification names, analytics events, file
# items), the themes with the colour cache they fill, the drawing helpers, the
# base screens with what the screens share, a book's screens, and the tab bar
# with its tabs and the start-up delegate.
UI_MAIN = ["ui/main/global", "ui/main/theme", "ui/main/drawing", "ui/main/base", "ui/main/book", "ui/main/tabs"]
for i, layer in enumerate(UI_MAIN):
    ALLOWED[layer] = UI_MAIN[:i] + ALLOWED["ui/main"]
ALLOWED["ui/transfer"] = ["ui/main", "platform/ui"] + BELOW_UI
ALLOWED["oldversion/ui"] = ["ui/main", "ui/transfer", "platform/ui"] + BELOW_UI
ALLOWED["app"] = ["oldversion/ui", "ui/transfer", "ui/main", "platform/ui"] + BELOW_UI
# Programs above every library.
TOP = ["bench", "fuzz"]
# The folders whose files all lie in sub-folders, each sub-folder a layer of
# ALLOWED above; and the sub-folders that are no layer (a library's tests, its
# test-only library, its run-time module).
SPLIT = ["services/book", "ui/main"]
NOT_LAYERS = {"tests", "testing", "module"}

# The start-up benchmark's yardstick is a bare Qt window, written against Qt
# alone so that it measures Qt and nothing of ours.
QT_FOLDERS = ("platform/ui", "ui/", "oldversion/ui", "app", "bench/startup_empty_window.cpp")
LIBRARIES = sorted(ALLOWED, key=len, reverse=True)
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Qt[A-Za-z]*/|Q[A-Z][A-Za-z]*$)")


def library_of(path):
    """The library folder a repository path lies in, or None."""
    for lib in LIBRARIES:
        if path == lib or path.startswith(lib + "/"):
            return lib
    return None


def allows(own, target):
    """Whether a file of library `own` may include a header of `target`: its
    own, one of its sub-folders' (a split folder's tests see all of it), or
    one of a library it builds on (a split one's sub-folders included)."""
    return any(target == lib or target.startswith(lib + "/") for lib in [own] + ALLOWED[own])


def split_layout():
    """The problems of the split folders' layout: a source directly in one,
    a sub-folder without a layer."""
    problems = []
    for split in SPLIT:
        base = os.path.join(ROOT, split)
        if not os.path.isdir(base):
            continue
        for entry in sorted(os.listdir(base)):
            rel = f"{split}/{entry}"
            if entry.startswith(".") or entry in NOT_LAYERS:
                continue
            if not os.path.isdir(os.path.join(base, entry)):
                if entry.endswith(SOURCES):
                    problems.append(f"{rel}: a file of {split} lies in one of its sub-folders")
            elif rel not in ALLOWED:
                problems.append(f"{rel}/: a sub-folder of {split} without a layer in {os.path.basename(__file__)}")
    return problems


def main():
    problems = split_layout()
    # Each folder once: a layer inside another one's is walked with that one.
    folders = ALLOWED.keys() | set(TOP)
    for top in sorted(f for f in folders if not any(f.startswith(o + "/") for o in folders)):
        base = os.path.join(ROOT, top)
        if not os.path.isdir(base):
            continue
        for folder, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            for name in files:
                if not name.endswith(SOURCES):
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
                        if target is None:
                            continue
                        if not os.path.isfile(os.path.join(ROOT, header)):
                            problems.append(f"{where}: names no file of {target}")
                        elif not allows(own, target):
                            problems.append(f"{where}: {own} may not include {target}")
    for p in sorted(problems):
        print(p)
    print(f"{len(problems)} include edges against the layers")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
