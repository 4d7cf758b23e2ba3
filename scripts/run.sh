#!/usr/bin/env bash
# Sets up the machine, builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target cmdlookup

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "cmdlookup: no display to open the window on; run it under a virtual one with: xvfb-run build/cmdlookup" >&2
    exit 1
fi
exec build/cmdlookup
