#!/usr/bin/env bash
# The window's title as X11 tools and window lists read it (xprop, in a UTF-8 locale), on a
# virtual display, on a machine that has no Chinese locale (LOCPATH names an empty folder, so
# that the C library finds none but its built-in ones) and on one that has it: both WM_NAME and
# _NET_WM_NAME are "指令查询". A program that asked the C library for a locale it lacks ran in
# plain "C", and its WM_NAME was the title's UTF-8 bytes read as Latin-1.
# Usage: window_title_test.sh PROGRAM
set -u
program=$1
work=$(mktemp -d)
# A virtual display whose number the server picks itself among those free (-displayfd), so that
# another one running beside it (another test's, another root's on the same machine) is never
# taken for it.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
mkdir -p "$work/none" "$work/chinese" "$work/home"
# A machine with the Chinese locale: the C library's own UTF-8 locale under that name.
cp -r /usr/lib/locale/C.utf8 "$work/chinese/zh_CN.UTF-8"
status=0

for locales in none chinese; do
    env -u LC_ALL -u LC_TIME -u LC_MESSAGES LANG=C.UTF-8 LOCPATH="$work/$locales" \
        HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" "$program" &
    pid=$!
    window=""
    for _ in $(seq 120); do
        kill -0 "$pid" 2>/dev/null || break
        window=$(xwininfo -root -tree | grep -F '("cmdlookup" ' | awk 'NR == 1 {print $1}')
        [ -n "$window" ] && xprop -id "$window" WM_NAME | grep -q ' = ' && break
        window=""
        sleep 0.5
    done
    if [ -z "$window" ]; then
        echo "$locales: no window of class cmdlookup with a title within a minute"
        status=1
    else
        for property in WM_NAME _NET_WM_NAME; do
            value=$(LANG=C.UTF-8 xprop -id "$window" "$property" | sed -n 's/^[^=]* = //p')
            if [ "$value" != '"指令查询"' ]; then
                echo "$locales: $property is $value"
                status=1
            fi
        done
    fi
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
done
[ $status -eq 0 ] && echo "the window is called 指令查询, with the Chinese locale and without"
exit $status
