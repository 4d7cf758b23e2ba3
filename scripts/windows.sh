#!/usr/bin/env bash
# Builds the Windows release on Debian: cross-compiles Qt and GoogleTest for 64-bit Windows with
# MinGW-w64 once (into a cache folder that later runs reuse), then the tool and its tests, runs
# every test under wine, and writes a self-contained zip, which it unpacks into an empty folder
# and starts from there under wine on a virtual display.
#
#   CMDLOOKUP_CACHE  the cache folder (default ~/.cache/cmdlookup); delete it to start afresh
#
# Any failure to fetch or build stops the script with a non-zero status.
set -euo pipefail
trap 'echo "windows.sh: FAILED (line $LINENO: $BASH_COMMAND)" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
cache=${CMDLOOKUP_CACHE:-$HOME/.cache/cmdlookup}
build=$root/build-win
jobs=2
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }

step "Packages"
scripts/setup.sh g++-mingw-w64-x86-64-posix wine wine64 ninja-build dpkg-dev qt6-base-dev-tools \
    librsvg2-bin icoutils zip unzip xvfb xauth x11-utils x11-apps

# Qt for Windows is built from the source of the very Qt the host has, whose tools (moc, rcc,
# uic) the cross build uses.
qt_source_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_version=${qt_source_version%%+*}
qt=$cache/qt-$qt_version-win64
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest=$cache/googletest-$gtest_version-win64
toolchain=$root/packaging/mingw-w64-x86_64.cmake
mkdir -p "$cache"

# Qt Base with the modules the tool uses (Core, Gui, Widgets, Test) and the Windows and offscreen
# platform plugins. OpenGL goes by INPUT_opengl=no (FEATURE_opengl=OFF breaks the Windows
# platform plugin); Debian's source has no wintab, hence no tablet events. Direct2D stays on:
# without it Qt 6.4's Gui leaves out the DirectWrite font database that the Windows platform
# plugin still calls, and qwindows.dll does not link.
qt_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF
    -DFEATURE_network=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF
)
qt_stamp="qt6-base $qt_source_version ${qt_options[*]}"

ensure_deb_src() {
    apt-cache showsrc qt6-base 2>/dev/null | grep -q '^Package: qt6-base$' && return
    echo "Adding deb-src lines for the archive the packages come from"
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        # Every stanza of type deb again as deb-src.
        awk 'BEGIN { RS = ""; ORS = "\n\n" }
             /(^|\n)Types:[^\n]*deb/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' \
            /etc/apt/sources.list.d/debian.sources |
            $sudo tee /etc/apt/sources.list.d/cmdlookup-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            $sudo tee /etc/apt/sources.list.d/cmdlookup-deb-src.list >/dev/null
    fi
    $sudo apt-get update -qq
    apt-cache showsrc qt6-base | grep -q '^Package: qt6-base$' ||
        { echo "windows.sh: no source package qt6-base in the archive" >&2; exit 1; }
}

if [ "$(cat "$qt/.cmdlookup-stamp" 2>/dev/null)" != "$qt_stamp" ]; then
    step "Qt $qt_source_version for Windows: fetching the source"
    ensure_deb_src
    work=$cache/qt-work
    rm -rf "$work" "$qt"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq --download-only "qt6-base=$qt_source_version" &&
        dpkg-source -x ./*.dsc src >/dev/null)
    step "Qt for Windows: configuring (log: $work/configure.log)"
    nice -n 19 cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_INSTALL_PREFIX="$qt" "${qt_options[@]}" >"$work/configure.log" 2>&1 ||
        { tail -30 "$work/configure.log"; false; }
    step "Qt for Windows: building (about 25 minutes on 2 cores; log: $work/build.log)"
    nice -n 19 cmake --build "$work/build" -j"$jobs" >"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; false; }
    cmake --install "$work/build" >"$work/install.log" 2>&1 || { tail -30 "$work/install.log"; false; }
    # The licence texts of Qt and of the third-party code built into it, for the zip.
    mkdir -p "$qt/licences/third-party"
    cp "$work"/src/LICENSES/{LGPL-3.0-only,GPL-3.0-only,GPL-2.0-only,Qt-GPL-exception-1.0}.txt \
        "$qt/licences/"
    (cd "$work/src/src/3rdparty" &&
        find . -type f \( -iname 'LICENSE*' -o -iname 'COPYING*' -o -iname '*LICENSE.txt' \) \
            -exec cp --parents {} "$qt/licences/third-party/" \;)
    echo "$qt_stamp" >"$qt/.cmdlookup-stamp"
    rm -rf "$work"
else
    step "Qt $qt_version for Windows: built already in $qt"
fi

if [ "$(cat "$gtest/.cmdlookup-stamp" 2>/dev/null)" != "$gtest_version" ]; then
    step "GoogleTest $gtest_version for Windows"
    rm -rf "$gtest" "$cache/googletest-work"
    nice -n 19 cmake -S /usr/src/googletest -B "$cache/googletest-work" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
    nice -n 19 cmake --build "$cache/googletest-work" -j"$jobs" >/dev/null
    cmake --install "$cache/googletest-work" >/dev/null
    echo "$gtest_version" >"$gtest/.cmdlookup-stamp"
    rm -rf "$cache/googletest-work"
fi

step "cmdlookup for Windows: building"
# The serial link needs Qt Serial Port, whose source this archive does not serve (see README).
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$qt;$gtest" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_BUILD_TYPE=Release \
    -DCMDLOOKUP_LINK=OFF -DCMAKE_CROSSCOMPILING_EMULATOR=/usr/bin/wine >/dev/null
nice -n 19 cmake --build "$build" -j"$jobs"
wrestool --list --type=group_icon "$build/cmdlookup.exe" | grep -q . ||
    { echo "windows.sh: cmdlookup.exe has no icon" >&2; exit 1; }

# Wine: a prefix of the build's own. wineserver -p and wineboot first, or the first test waits
# for the prefix to be set up until it times out. Wine passes QT_* variables only as WINEQT_*.
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
winpthread=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libwinpthread-1.dll)")
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEQT_QPA_PLATFORM=offscreen WINEQT_FORCE_STDERR_LOGGING=1
to_windows_path() { echo "Z:$1" | tr / '\\'; }
export WINEPATH="$(to_windows_path "$qt/bin");$(to_windows_path "$gcc_runtime");$(to_windows_path "$winpthread")"
trap 'wineserver -k 2>/dev/null || true' EXIT

step "Wine: starting"
wineserver -p >/dev/null 2>&1
# wineboot may complain that there is no 32-bit wine; the 64-bit prefix is made all the same.
wineboot --init >"$build/wineboot.log" 2>&1 || true
[ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] ||
    { cat "$build/wineboot.log"; echo "windows.sh: wineboot made no wine prefix" >&2; exit 1; }

step "Tests under wine"
ctest --test-dir "$build" --output-on-failure -j"$jobs"
wineserver -k 2>/dev/null || true

step "Zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=cmdlookup-$version-win64
dist=$build/$name
rm -rf "$dist" "$build/$name.zip"
mkdir -p "$dist/platforms" "$dist/styles" "$dist/licences/MinGW-w64"
cp "$build/cmdlookup.exe" "$dist/"
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"

# Every DLL the program and its plugins load, found in Qt's or the compiler's folders; the rest
# (KERNEL32.dll, USER32.dll and so on) belong to Windows.
copy_dlls() {
    local dll dir
    for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
        [ -e "$dist/$dll" ] && continue
        for dir in "$qt/bin" "$gcc_runtime" "$winpthread"; do
            if [ -e "$dir/$dll" ]; then
                cp "$dir/$dll" "$dist/"
                copy_dlls "$dist/$dll"
                break
            fi
        done
    done
}
for binary in "$dist"/cmdlookup.exe "$dist"/platforms/*.dll "$dist"/styles/*.dll; do
    copy_dlls "$binary"
done
x86_64-w64-mingw32-strip "$dist"/*.exe "$dist"/*.dll "$dist"/*/*.dll

crlf() { sed 's/$/\r/' "$@"; }
crlf packaging/windows-readme.txt >"$dist/README.txt"
cp "$qt"/licences/*.txt "$dist/licences/"
cp -r "$qt/licences/third-party" "$dist/licences/Qt-third-party"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$dist/licences/MinGW-w64/GCC-runtime-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$dist/licences/MinGW-w64/mingw-w64-copyright.txt"
cp /usr/share/common-licenses/GPL-3 "$dist/licences/MinGW-w64/GPL-3.txt"
gcc_source_version=$(dpkg-query -W -f='${source:Package} ${source:Version}' gcc-mingw-w64-x86-64-posix-runtime)
mingw_source_version=$(dpkg-query -W -f='${source:Package} ${source:Version}' mingw-w64-x86-64-dev)
{
    sed "s|@QT_SOURCE@|qt6-base $qt_source_version|; s|@GCC_SOURCE@|$gcc_source_version|; s|@MINGW_SOURCE@|$mingw_source_version|" \
        packaging/windows-source-offer.txt
    printf '\nQt was configured with:\n  cmake -DQT_HOST_PATH=/usr'
    printf ' \\\n    %s' "${qt_options[@]}"
    printf '\n'
} | crlf >"$dist/licences/SOURCE-OFFER.txt"
(cd "$build" && zip -qr -X "$name.zip" "$name")

step "Zip: unpacked into an empty folder and started under wine"
# No WINEPATH here: the program must find every DLL in its own folder. A new wineserver, so that
# wine's desktop process starts on the virtual display.
unpacked=$build/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
unzip -q "$build/$name.zip" -d "$unpacked"
env -u WINEPATH -u WINEQT_QPA_PLATFORM packaging/expect-window.sh cmdlookup.exe \
    "$build/unpacked-window.xwd" wine "$unpacked/$name/cmdlookup.exe"
wineserver -k 2>/dev/null || true

echo "Windows release: $build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KiB," \
    "$(unzip -l "$build/$name.zip" | tail -1 | awk '{print $2}') files), in $((SECONDS - started)) s"
