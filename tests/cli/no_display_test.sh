#!/bin/sh
# Starts the program where no window can open: DISPLAY unset, empty, or naming a server that does
# not answer. Each time it must print its own one-line message, in Chinese and naming the program
# as it was started, and end with exit code 1, not abort inside Qt.
program=$1
expected="cmdlookup: 没有可以打开窗口的显示器；可以用 xvfb-run $program 在虚拟显示器上打开窗口，子命令（见 $program --help）不需要显示器"
status=0
# Display numbers far above any a machine runs.
for display in unset "" ":4917" "localhost:4917" ":4917.0"; do
    if [ "$display" = unset ]; then
        out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1)
    else
        out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$display" "$program" 2>&1)
    fi
    code=$?
    if [ "$code" -ne 1 ] || [ "$out" != "$expected" ]; then
        echo "DISPLAY=$display: exit code $code, output:"
        echo "$out"
        status=1
    fi
done
# Asked for by name, X11 is probed too.
out=$(env -u WAYLAND_DISPLAY DISPLAY=":4917" QT_QPA_PLATFORM=xcb "$program" 2>&1)
code=$?
if [ "$code" -ne 1 ] || [ "$out" != "$expected" ]; then
    echo "QT_QPA_PLATFORM=xcb DISPLAY=:4917: exit code $code, output:"
    echo "$out"
    status=1
fi
# Started by its name alone, as an installed program is, the hint names it so.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$(dirname "$program"):$PATH" \
    cmdlookup 2>&1)
code=$?
installed="cmdlookup: 没有可以打开窗口的显示器；可以用 xvfb-run cmdlookup 在虚拟显示器上打开窗口，子命令（见 cmdlookup --help）不需要显示器"
if [ "$code" -ne 1 ] || [ "$out" != "$installed" ]; then
    echo "started as cmdlookup: exit code $code, output:"
    echo "$out"
    status=1
fi
[ $status -eq 0 ] && echo "every start without a display ended with the program's own message"
exit $status
