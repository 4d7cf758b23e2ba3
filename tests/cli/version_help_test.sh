#!/bin/sh
# --version, -v and --help answer with or without a display, from both programs: exit code 0, the
# expected first lines on standard output, nothing on standard error. Each is asked with no
# DISPLAY, with one that does not answer, with X11 asked for by name at that display, and on the
# offscreen platform.
# Arguments: cmdlookup, cmdlookup-sim, the project's version, the Qt version built against.
program=$1
sim=$2
version=$3
qt=$4
status=0
check() {  # label, expected first line (or whole output for --version), command…
    label=$1
    expected=$2
    shift 2
    for where in unset "" ":4917" xcb offscreen; do
        case $where in
            unset) out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" 2>/tmp/vh_err.$$) ;;
            xcb) out=$(env -u WAYLAND_DISPLAY DISPLAY=:4917 QT_QPA_PLATFORM=xcb "$@" 2>/tmp/vh_err.$$) ;;
            offscreen) out=$(env QT_QPA_PLATFORM=offscreen "$@" 2>/tmp/vh_err.$$) ;;
            *) out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY="$where" "$@" 2>/tmp/vh_err.$$) ;;
        esac
        code=$?
        err=$(cat /tmp/vh_err.$$)
        case $label in
            version) got=$out ;;
            *) got=$(printf '%s\n' "$out" | head -n 1) ;;
        esac
        if [ "$code" -ne 0 ] || [ "$got" != "$expected" ] || [ -n "$err" ]; then
            echo "$label ($where): $* gave exit code $code, standard output:"
            echo "$out"
            echo "standard error:"
            echo "$err"
            echo "expected: $expected"
            status=1
        fi
    done
    rm -f /tmp/vh_err.$$
}
versions=$(printf 'cmdlookup %s\nQt %s' "$version" "$qt")
check version "$versions" "$program" --version
check version "$versions" "$program" -v
check help "cmdlookup：查询、组成并发送机器指令。不带子命令时打开窗口；--version 显示版本。" "$program" --help
check help "cmdlookup：查询、组成并发送机器指令。不带子命令时打开窗口；--version 显示版本。" "$program" -h
check help "用法：cmdlookup site check [选项] SITE" "$program" site check --help
check version "cmdlookup-sim $version" "$sim" --version
check version "cmdlookup-sim $version" "$sim" -v
check help "usage: cmdlookup-sim [options]" "$sim" --help
[ $status -eq 0 ] && echo "--version, -v and --help answered everywhere, display or not"
exit $status
