#!/usr/bin/env bash
# Runs a Windows test program under wine for ctest (the Windows build's test emulator), its
# output passed on through a file. wine starts its services (rpcss, svchost, winedevice, …) the
# first time a program needs them, and they inherit that program's output; ctest reads a test's
# output from a pipe until every writer has closed it, so it would wait for services that live as
# long as the wineserver, and time the test out.
out=$(mktemp)
wine "$@" >"$out" 2>&1 </dev/null
status=$?
cat "$out"
rm -f "$out"
exit "$status"
