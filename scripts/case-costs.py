#!/usr/bin/env python3
"""The checked-in table of the tests' known costs (tests/costs/case-costs.txt).

    case-costs.py update <build folder>   rewrites the table from the build's
                                          last run (one process per case)
    case-costs.py check <build folder>    fails when the table names a test
                                          the build no longer has
    case-costs.py new <build folder>      names the long tests of the build's
                                          last run that the table lacks

A fresh build has no test times: CTest then starts its tests in the order
they are listed, and a long case listed late becomes the run's tail. The
table gives CTest the long ones' costs (COST, set by tests/costs/), and the
sharded builds deal a program's cases out to its shards by them
(tests/support/run_shard.py). Its lines are "<seconds> <test name>": the tests
that took at least LONG seconds, and for each test program "<seconds>
<prefix>/*", what all its cases took together.
"""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
TABLE = os.path.join(HERE, "..", "tests", "costs", "case-costs.txt")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
import run_shard  # noqa: E402  (its reading of the table)
LONG = 2.0
HEADER = """\
# What the tests took, in seconds, in a Release run of the suite (one process
# per case) on two cores: those of at least {long:g} s, and for each test
# program ("<prefix>/*") all its cases together. CTest starts the long ones
# first on a fresh build, and the sharded builds deal each program's cases
# out to its shards by these costs. Refreshed by
#   scripts/case-costs.py update <build folder>
# after a run of the whole suite; the suite's test case-costs/table fails
# when a line names a test that is gone.
"""


def read_table():
    """{name: seconds} of the table's lines, as the shards read them."""
    return run_shard.read_costs(TABLE)


def measured(build):
    """{name: seconds} of the build's last run, as CTest keeps them."""
    path = os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")
    costs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("---"):
                break
            parts = line.split()
            if len(parts) == 3:
                costs[parts[0]] = float(parts[2])
    return costs


def listed(build):
    """The names of the build's tests."""
    out = subprocess.run(["ctest", "--test-dir", build, "--show-only=json-v1"],
                         check=True, stdout=subprocess.PIPE, text=True).stdout
    return {t["name"] for t in json.loads(out)["tests"]}


def program(name):
    """A case's program prefix ("formats_xls" of "formats_xls/Suite.Case")."""
    return name.split("/", 1)[0] if "." in name else None


def update(build):
    costs = measured(build)
    if any("/shard-" in name for name in costs):
        sys.exit("update: the build runs its programs as shards; a run of one process "
                 "per case (the Release build) is needed")
    totals = {}
    for name, seconds in costs.items():
        prefix = program(name)
        if prefix:
            totals[prefix] = totals.get(prefix, 0.0) + seconds
    rows = [(s, n) for n, s in costs.items() if s >= LONG]
    rows += [(s, p + "/*") for p, s in totals.items()]
    rows.sort(key=lambda r: (-r[0], r[1]))
    with open(TABLE, "w", encoding="utf-8") as f:
        f.write(HEADER.format(long=LONG))
        for seconds, name in rows:
            f.write(f"{seconds:.1f} {name}\n")
    print(f"update: {len(rows)} lines in {os.path.normpath(TABLE)}")


def check(build):
    names = listed(build)
    prefixes = {program(n) for n in names} - {None}
    gone = [n for n in read_table()
            if (n[:-2] not in prefixes if n.endswith("/*") else n not in names)]
    for name in gone:
        print(f"check: {name} is in the table of costs but is no test of the build")
    if gone:
        print("check: run the whole suite, then scripts/case-costs.py update <build folder>")
        return 1
    print("check: every test the table of costs names is a test of the build")
    return 0


def new(build):
    if not os.path.exists(os.path.join(build, "Testing", "Temporary", "CTestCostData.txt")):
        return 0
    table = read_table()
    for name, seconds in sorted(measured(build).items(), key=lambda i: -i[1]):
        if seconds >= LONG and name not in table and "/shard-" not in name:
            print(f"  {seconds:8.1f}  {name}  (not in the table of costs)")
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("update", "check", "new"):
        sys.exit(__doc__)
    command, build = sys.argv[1], sys.argv[2]
    return {"update": update, "check": check, "new": new}[command](build) or 0


if __name__ == "__main__":
    sys.exit(main())
