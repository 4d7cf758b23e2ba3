#!/usr/bin/env bash
# Renders the main window and the device window (talking to cmdlookup-sim) under a virtual X
# server into docs/ for the README.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh xvfb xauth
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target cmdlookup_screenshot
xvfb-run -a -s "-screen 0 1400x1000x24" build/tests/cmdlookup_screenshot docs
