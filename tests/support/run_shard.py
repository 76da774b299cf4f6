#!/usr/bin/env python3
"""Runs one share of a GoogleTest program's test cases in one process.

    run_shard.py <test program> <shard index> <shard count> [<costs> <prefix>]

The program's cases (as --gtest_list_tests names them, in its own order) are
dealt out to the shards, and this shard's cases are named to the program in
--gtest_filter. Without a table of costs they are dealt out in turn. With one
(tests/costs/case-costs.txt, where the program's cases are "<prefix>/<case>"
and "<prefix>/*" is what they took together), each case goes, the longest
first, to the shard with the least cost so far: the long cases fall to
different shards, and the shards end close together instead of one holding
several long cases and becoming the run's tail. A case the table lacks costs
the share of the program's total its listed cases leave. Every shard makes the
same plan from the same listing and table. The sanitizer builds register a few such shards per
test program instead of one process per case: an instrumented process takes
about half a second to start, over a thousand times per pass. A filter is
used rather than GoogleTest's sharding variables, which a test that runs its
own program again for one case (with its own filter) would inherit and then
run nothing. A passing shard prints GoogleTest's summary only; a failing one
prints the program's whole output, then names its failed cases and, when the
program ended inside a case (a sanitizer's report, a crash, the time limit),
that case. Exits with the program's status (1 for a signal); a program that
lists no case at all is a failure. A run whose every case passed and whose
only fault is LeakSanitizer's own crash at the program's end ("LeakSanitizer
has encountered a fatal error": its thread-stopping tracer fails now and then,
a fault of the sanitizer's runtime, not a leak report) is run once more, so
that the leak check is made after all; when it crashes again, it is run a
last time with thread-local storage left out of the leak checker's roots
(LSAN_OPTIONS use_tls=0). The crash seen every time is the tracer reading a
thread's dynamic thread-local storage through an entry of a bogus range (a
module opened at run time); without those roots the check can only report
more (a block reachable from thread-local storage alone), never less.
"""
import os
import signal
import subprocess
import sys


def cases(program):
    """The full names of the program's cases, disabled ones included."""
    listing = subprocess.run([program, "--gtest_list_tests"], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    names = []
    suite = None
    for line in listing.splitlines():
        # A type or value parameter is shown after "  # ".
        text = line.split("  #", 1)[0].rstrip()
        if not text:
            continue
        if not line.startswith(" "):
            suite = text
        elif suite is not None:
            names.append(suite + text.strip())
    return names


def read_costs(path):
    """{name: seconds} of a table of costs ("<seconds> <name>" lines)."""
    costs = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split(None, 1)
            if len(parts) == 2 and not parts[0].startswith("#"):
                costs[parts[1].strip()] = float(parts[0])
    return costs


def plan(names, count, costs, prefix):
    """The cases of each of `count` shards: the longest first, each to the
    shard with the least cost so far (the lowest index of equals), each
    shard's cases then in the program's own order."""
    known = {n: costs[prefix + "/" + n] for n in names if prefix + "/" + n in costs}
    unknown = len(names) - len(known)
    rest = costs.get(prefix + "/*", 0.0) - sum(known.values())
    # A case the table lacks: the share of what the listed cases leave (a
    # small cost at least, so that such cases still spread evenly).
    each = max(rest / unknown, 0.01) if unknown else 0.0
    order = sorted(range(len(names)), key=lambda i: (-known.get(names[i], each), i))
    loads = [0.0] * count
    shards = [[] for _ in range(count)]
    for i in order:
        shard = min(range(count), key=lambda s: (loads[s], s))
        loads[shard] += known.get(names[i], each)
        shards[shard].append(i)
    return [[names[i] for i in sorted(s)] for s in shards]


def main():
    if len(sys.argv) not in (4, 6):
        sys.exit("usage: run_shard.py <test program> <shard index> <shard count> "
                 "[<costs> <prefix>]")
    program, index, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    names = cases(program)
    if not names:
        sys.exit(program + " lists no test case")
    if len(sys.argv) == 6:
        mine = plan(names, count, read_costs(sys.argv[4]), sys.argv[5])[index]
    else:
        mine = names[index::count]
    if not mine:
        print(f"shard {index} of {count}: no case of the program's {len(names)}")
        return 0
    # "-" would begin the filter's negative patterns, ":" separates them.
    for name in mine:
        if "-" in name or ":" in name:
            sys.exit(f"case name {name!r} cannot be named in a filter")
    print(f"shard {index} of {count}: {len(mine)} of the program's {len(names)} cases",
          flush=True)
    return run(program, mine)


LEAK_CHECKER_CRASH = "LeakSanitizer has encountered a fatal error"


def run(program, mine, attempt=1):
    env = None
    if attempt == 3:
        env = dict(os.environ)
        env["LSAN_OPTIONS"] = ":".join(
            part for part in (env.get("LSAN_OPTIONS", ""), "use_tls=0") if part)
    child = subprocess.Popen([program, "--gtest_filter=" + ":".join(mine)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             errors="replace", env=env)
    # CTest ends a test past its time limit with SIGTERM: the program goes too,
    # and the output so far says where it was.
    def stop(number, frame):
        child.kill()
    signal.signal(signal.SIGTERM, stop)
    lines = []
    running = None
    failed = []
    for line in child.stdout:
        lines.append(line)
        if line.startswith("[ RUN      ] "):
            running = line[13:].strip()
        elif line.startswith(("[       OK ] ", "[  SKIPPED ] ")):
            running = None
        elif line.startswith("[  FAILED  ] ") and running is not None:
            failed.append(running)
            running = None
    status = child.wait()
    passed = any(l.startswith("[  PASSED  ] ") for l in lines)
    if (status != 0 and attempt < 3 and passed and not failed and running is None
            and any(LEAK_CHECKER_CRASH in l for l in lines)):
        if attempt == 1:
            print("shard: every case passed, but the leak checker itself crashed at "
                  "the end; running the shard once more", flush=True)
        else:
            print("shard: the leak checker crashed again; running the shard a last "
                  "time without thread-local storage among its roots", flush=True)
        return run(program, mine, attempt + 1)
    if status == 0:
        sys.stdout.writelines(l for l in lines if l.startswith(("[==========]", "[  PASSED  ]")))
        return 0
    sys.stdout.writelines(lines)
    if status < 0:
        print(f"shard: {program} ended by signal {-status}")
    else:
        print(f"shard: {program} exited with status {status}")
    for name in failed:
        print(f"shard: failed: {name}")
    if running is not None:
        print(f"shard: ended inside: {running}")
    return status if status > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
