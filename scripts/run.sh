#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it on the default
# home (~/.local/share/tabulon; TABULON_HOME overrides it). Arguments go to the
# application: files to open, e.g. scripts/run.sh ~/contacts.xlsx
# Without a display, run it under a virtual one: xvfb-run -a scripts/run.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target tabulon >/dev/null
exec build/app/tabulon "$@"
