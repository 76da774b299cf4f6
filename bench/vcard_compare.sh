#!/bin/sh
# Compares the vCard reader and writer with KDE's KContacts (Debian package
# libkf5contacts-dev, built as bench/kcontacts_vcard_peer when installed) in
# one run, on the same file: the 100,000 generated contacts that vcard_bench
# writes (every field kind, unicode names, a photo in a fifth of them).
#   - read: ours reads every card into contacts (photos saved as files);
#     KContacts parses the file into addressees.
#   - write: ours writes the contacts as one file; KContacts writes its
#     addressees back as vCard 3.0.
# Usage: bench/vcard_compare.sh [build dir, default build]  (a Release build
# with the vcard_bench and kcontacts_vcard_peer targets)
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-build}
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
BENCH="$BUILD/bench/vcard_bench"
PEER="$BUILD/bench/kcontacts_vcard_peer"
[ -x "$BENCH" ] || { echo "missing $BENCH (build the vcard_bench target in Release)" >&2; exit 1; }
if [ ! -x "$PEER" ]; then
  # The peer is for this comparison alone, so its library is installed here
  # rather than with the build's packages.
  if ! dpkg-query -W -f='${Status}' libkf5contacts-dev 2>/dev/null | grep -q "install ok installed"; then
    SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends libkf5contacts-dev >/dev/null
  fi
  cmake -S "$ROOT" -B "$BUILD" >/dev/null
  cmake --build "$BUILD" --target kcontacts_vcard_peer >/dev/null
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

echo "== ours (Google Benchmark, $BENCH)"
VCARD_BENCH_DIR="$WORK" "$BENCH" --benchmark_format=json --benchmark_out="$WORK/ours.json" \
    --benchmark_out_format=json > /dev/null 2> "$WORK/ours.log" || { tail -5 "$WORK/ours.log" >&2; exit 1; }

echo "== KContacts ($PEER)"
"$PEER" "$WORK/out/contacts.vcf" "$WORK/kcontacts.vcf" 3 > "$WORK/peer.txt"

/usr/bin/python3 - "$WORK" <<'PYEOF'
import json, os, sys
work = sys.argv[1]
scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
ours = {}
for b in json.load(open(os.path.join(work, "ours.json")))["benchmarks"]:
    name = b["name"].split("/")[0]
    ours[name] = (b["real_time"] * scale[b["time_unit"]], b["cpu_time"] * scale[b["time_unit"]])
peer = {}
for line in open(os.path.join(work, "peer.txt")):
    step, cards, wall, cpu = line.split()
    peer[step] = (int(cards), float(wall), float(cpu))
size = os.path.getsize(os.path.join(work, "out", "contacts.vcf"))
print("file: %d cards, %.1f MB" % (peer["read"][0], size / 1e6))
# CPU time is given beside wall-clock time: on a shared machine it is the
# steadier of the two.
for step, name in (("read", "BM_VcardRead"), ("write", "BM_VcardWrite")):
    print("vCard %-5s KContacts %.3f s (cpu %.3f s)   ours %.3f s (cpu %.3f s)   ratio %.1fx (cpu %.1fx)"
          % (step, peer[step][1], peer[step][2], ours[name][0], ours[name][1],
             peer[step][1] / ours[name][0], peer[step][2] / ours[name][1]))
PYEOF
