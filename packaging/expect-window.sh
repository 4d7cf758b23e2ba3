#!/usr/bin/env bash
# Starts a program on a virtual X display, waits until it shows a window of the given X class,
# saves a screenshot of the display and ends the program. Fails when the program ends first or
# shows no window within a minute. Used to start the released program in its release's tests.
# Usage: packaging/expect-window.sh CLASS SCREENSHOT.xwd COMMAND [ARGUMENT...]
set -euo pipefail
if [ -z "${EXPECT_WINDOW_DISPLAY:-}" ]; then
    EXPECT_WINDOW_DISPLAY=1 exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi
class=$1 shot=$2
shift 2

"$@" &
pid=$!
window=""
for _ in $(seq 120); do
    if ! kill -0 "$pid" 2>/dev/null; then
        status=0
        wait "$pid" || status=$?
        echo "expect-window: $1 ended (status $status) before it showed a window" >&2
        exit 1
    fi
    for id in $(xwininfo -root -tree | grep -F "(\"$class\" " | grep -o '^ *0x[0-9a-f]*'); do
        if xwininfo -id "$id" | grep -q 'Map State: IsViewable'; then
            window=$id
            break 2
        fi
    done
    sleep 0.5
done
if [ -z "$window" ]; then
    echo "expect-window: no window of class $class within a minute" >&2
    kill "$pid" 2>/dev/null || true
    exit 1
fi
sleep 2 # let it paint
xwd -root -silent >"$shot"
geometry=$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
echo "expect-window: $class showed a ${geometry} window; screenshot in $shot"
kill "$pid"
wait "$pid" 2>/dev/null || true
