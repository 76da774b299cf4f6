#!/usr/bin/env python3
"""Runs scripts/check_layers.py on small trees made for each case and compares
the problems it prints, and its exit code, with those expected: the layers of
the sub-folders of services/book and ui/main, and the layout that keeps them.

Usage: scripts/check_layers_test.py (exits 1 when a case fails)
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers.py")

STRINGS = "ui/main/global/QXStrings.h"
THEME = "ui/main/theme/QXThemeHelper.h"
CELL = "ui/main/drawing/ImageIcon.h"
BASE = "ui/main/base/QXBaseViewController.h"
BOOK_SCREEN = "ui/main/book/QXSourceMainVC.h"
TAB = "ui/main/tabs/QXMainVC.h"
JOB = "services/book/jobs/QXLatestJob.h"
SERVICE = "services/book/service/QXBookService.h"
SEARCH = "services/book/search/QXListSearch.h"
SAVE_RUN = "services/book/saverun/QXDeviceSaveRun.h"


def refused(path, line, header, own, target):
    return f"{path}:{line}: {header}: {own} may not include {target}"


# (what the case shows, {file: the headers it includes}, problems expected).
# Every header a case includes is one of its files unless the case says otherwise.
CASES = [
    ("each sub-folder includes those below it",
     {TAB: [BOOK_SCREEN, BASE, CELL, THEME, STRINGS, SERVICE, SEARCH], BOOK_SCREEN: [BASE, SERVICE, JOB],
      BASE: [CELL, THEME, STRINGS], CELL: [THEME, STRINGS], THEME: [STRINGS, SERVICE], STRINGS: [],
      SEARCH: [SERVICE, JOB], SAVE_RUN: [SERVICE], SERVICE: [JOB], JOB: []}, []),
    ("the theme includes a book's screen",
     {THEME: [BOOK_SCREEN], BOOK_SCREEN: []},
     [refused(THEME, 1, BOOK_SCREEN, "ui/main/theme", "ui/main/book")]),
    ("the drawing helpers include a tab and a base screen",
     {CELL: [TAB, BASE], TAB: [], BASE: []},
     [refused(CELL, 1, TAB, "ui/main/drawing", "ui/main/tabs"),
      refused(CELL, 2, BASE, "ui/main/drawing", "ui/main/base")]),
    ("the global names include the theme",
     {STRINGS: [THEME], THEME: []},
     [refused(STRINGS, 1, THEME, "ui/main/global", "ui/main/theme")]),
    ("the book service includes the save run above it",
     {SERVICE: [SAVE_RUN], SAVE_RUN: []},
     [refused(SERVICE, 1, SAVE_RUN, "services/book/service", "services/book/saverun")]),
    ("a job helper includes the service above it",
     {JOB: [SERVICE], SERVICE: []},
     [refused(JOB, 1, SERVICE, "services/book/jobs", "services/book/service")]),
    ("the searches and the save run include each other",
     {SEARCH: [SAVE_RUN], SAVE_RUN: [SEARCH]},
     [refused(SAVE_RUN, 1, SEARCH, "services/book/saverun", "services/book/search"),
      refused(SEARCH, 1, SAVE_RUN, "services/book/search", "services/book/saverun")]),
    ("a sub-folder includes a library above its folder",
     {STRINGS: ["ui/transfer/QXImportVC.h"], "ui/transfer/QXImportVC.h": []},
     [refused(STRINGS, 1, "ui/transfer/QXImportVC.h", "ui/main/global", "ui/transfer")]),
    ("the libraries above and a split folder's tests see every sub-folder",
     {"ui/transfer/QXImportVC.cpp": [TAB, STRINGS, "ui/main/tests/Support.h"],
      "ui/main/tests/Support.h": [TAB, THEME], "services/tests/BookTest.cpp": [SAVE_RUN, JOB],
      TAB: [], STRINGS: [], THEME: [], SAVE_RUN: [], JOB: []}, []),
    ("a header named by a path that is not its own",
     {BASE: ["ui/main/QXThemeHelper.h", "services/book/QXBookService.h"], THEME: [], SERVICE: []},
     [f"{BASE}:1: ui/main/QXThemeHelper.h: names no file of ui/main",
      f"{BASE}:2: services/book/QXBookService.h: names no file of services/book"]),
    ("a file directly in a split folder",
     {"ui/main/QXLoose.cpp": [], "services/book/QXLoose.h": []},
     ["services/book/QXLoose.h: a file of services/book lies in one of its sub-folders",
      "ui/main/QXLoose.cpp: a file of ui/main lies in one of its sub-folders"]),
    ("a sub-folder without a layer",
     {"ui/main/misc/QXMisc.h": []},
     ["ui/main/misc/: a sub-folder of ui/main without a layer in check_layers.py"]),
]


def run_check(files):
    """The problems check_layers.py prints for a tree of `files`, and its exit code."""
    with tempfile.TemporaryDirectory() as root:
        for path, headers in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.writelines(f'#include "{h}"\n' for h in headers)
        done = subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True, check=False)
    lines = done.stdout.splitlines()
    return lines[:-1], done.returncode


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for what, files, expected in CASES:
            with self.subTest(what):
                problems, code = run_check(files)
                self.assertEqual(problems, expected)
                self.assertEqual(code, 1 if expected else 0)


if __name__ == "__main__":
    unittest.main()
