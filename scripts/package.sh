#!/usr/bin/env bash
# Builds the Debian package of cmdlookup with CPack from the tests' build (build/), checks what it holds and that apt could
# install it on this Debian, unpacks it into an empty folder and starts the program from there
# on a virtual display. lintian checks it: no error, and every warning mended or overridden with its
# reason in packaging/lintian-overrides.
set -euo pipefail
trap 'echo "package.sh: FAILED (line $LINENO: $BASH_COMMAND)" >&2' ERR
cd "$(dirname "$0")/.."
build=$PWD/build
started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }

step "Packages"
scripts/setup.sh dpkg-dev desktop-file-utils qt6-qpa-plugins xvfb xauth x11-utils x11-apps lintian

step "Building"
# The build the tests run in (scripts/build-options.sh): after scripts/test.sh there is nothing
# left to compile. Only the packaged programs: without this, cpack builds every test first.
source scripts/build-options.sh
cmake -S . -B "$build" "${main_build_options[@]}" >/dev/null
nice -n 19 cmake --build "$build" -j2 --target cmdlookup cmdlookup-sim cmdlookup_manual_pages cmdlookup_changelog

step "Package"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >cpack.log 2>&1) || { cat "$build/cpack.log"; false; }
deb=$(ls "$build"/*.deb)
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --contents "$deb" | awk '{print $6}'

step "Checks"
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for file in ./usr/bin/cmdlookup ./usr/bin/cmdlookup-sim ./usr/share/applications/cmdlookup.desktop \
        ./usr/share/icons/hicolor/scalable/apps/cmdlookup.svg ./usr/share/man/man1/cmdlookup.1.gz \
        ./usr/share/man/man1/cmdlookup-sim.1.gz ./usr/share/bash-completion/completions/cmdlookup \
        ./usr/share/doc/cmdlookup/copyright ./usr/share/doc/cmdlookup/changelog.gz \
        ./usr/share/lintian/overrides/cmdlookup ./usr/share/doc/cmdlookup/使用说明.md \
        ./usr/lib/systemd/system/cmdlookup-serve@.service; do
    grep -qx "$file" <<<"$contents" || { echo "package.sh: $file is not in the package" >&2; exit 1; }
done
# The guide's pictures beside it, every one it shows.
for picture in $(grep -o '](\([^)/]*\.png\))' docs/使用说明.md | sed 's/^](\(.*\))$/\1/' | sort -u); do
    grep -qx "./usr/share/doc/cmdlookup/$picture" <<<"$contents" ||
        { echo "package.sh: the guide's picture $picture is not in the package" >&2; exit 1; }
done
# Every file of the package the manual page points to.
for pointer in $(MANWIDTH=400 man -l "$build/packaging/cmdlookup.1" 2>/dev/null |
        grep -o '/usr/share/doc/cmdlookup/[^ ：。）]*'); do
    grep -qx ".$pointer" <<<"$contents" ||
        { echo "package.sh: the manual page points to $pointer, which is not in the package" >&2; exit 1; }
done
depends=$(dpkg-deb --field "$deb" Depends)
for dependency in libqt6widgets6 libqt6gui6 libqt6core6 libqt6network6 qt6-qpa-plugins qt6-translations-l10n libxlsxwriter4; do
    grep -q "$dependency" <<<"$depends" ||
        { echo "package.sh: the package does not depend on $dependency" >&2; exit 1; }
done
# apt resolves every dependency against the archive (a simulation: nothing is installed).
apt-get install --simulate -qq "$deb" >"$build/apt-simulate.log" 2>&1 ||
    { cat "$build/apt-simulate.log"; false; }

step "lintian"
# Errors and warnings fail the package; what is overridden is listed with its reason.
lintian --fail-on error,warning --display-level '>=warning' --show-overrides "$deb"

step "Unpacked into an empty folder and started from there"
unpacked=$build/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/cmdlookup.desktop"
exec_line=$(sed -n 's/^Exec=//p' "$unpacked/usr/share/applications/cmdlookup.desktop")
[ -x "$unpacked/usr/bin/$exec_line" ] || { echo "package.sh: Exec=$exec_line is not in usr/bin" >&2; exit 1; }
"$unpacked/usr/bin/cmdlookup-sim" --help >"$build/sim-help.txt"
head -1 "$build/sim-help.txt"
packaging/expect-window.sh cmdlookup "$build/unpacked-window.xwd" "$unpacked/usr/bin/$exec_line"

echo "Debian package: $deb ($(du -k "$deb" | cut -f1) KiB), in $((SECONDS - started)) s"
