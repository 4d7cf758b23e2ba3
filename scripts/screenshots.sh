#!/usr/bin/env bash
# Renders the main window, the device window and 现场 (talking to cmdlookup-sim) under a virtual X
# server into docs/ for the README. With the argument windows, takes instead the Windows build's
# as wine draws them, which scripts/windows.sh renders into build-win/screenshots/.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${1:-}" = windows ]; then
    cp build-win/screenshots/window-type3.png docs/window-type3-windows.png
    cp build-win/screenshots/device-window-paste.png docs/device-window-windows.png
    exit 0
fi
scripts/setup.sh xvfb xauth
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target cmdlookup_screenshot cmdlookup cmdlookup-sim
xvfb-run -a -s "-screen 0 1400x1000x24" build/tests/cmdlookup_screenshot docs
# The served page in headless Chromium at a phone's width and a desktop's (its test takes them).
scripts/setup.sh chromium chromium-driver python3-selenium
/usr/bin/python3 tests/serve/page_test.py build/cmdlookup build/cmdlookup-sim docs
