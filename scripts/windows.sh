#!/usr/bin/env bash
# Builds the Windows release on Debian: cross-compiles Qt Base, Qt Serial Port and GoogleTest for
# 64-bit Windows with MinGW-w64 once (into a cache folder that later runs reuse), then the tool
# and its tests, runs the tests under wine, and writes a self-contained zip and a setup program
# with the same files. The zip is unpacked into an empty folder and started from there under
# wine on a virtual display; the setup program installs silently, the installed program is
# started, and the uninstaller must leave nothing behind.
#
#   CMDLOOKUP_CACHE                 the cache folder (default ~/.cache/cmdlookup); delete it to
#                                   start afresh
#   CMDLOOKUP_QTSERIALPORT_SOURCE   Qt Serial Port's source tarball (default: in
#                                   ../shared/third_party/ beside the repository)
#
# Any failure to fetch or build stops the script with a non-zero status.
set -euo pipefail
trap 'echo "windows.sh: FAILED (line $LINENO: $BASH_COMMAND)" >&2' ERR
cd "$(dirname "$0")/.."
root=$PWD
cache=${CMDLOOKUP_CACHE:-$HOME/.cache/cmdlookup}
build=$root/build-win
jobs=$(nproc)  # compiling; the tests under wine run two at a time (see below)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
started=$SECONDS
step() { echo "== $* ($((SECONDS - started)) s)"; }

step "Packages"
scripts/setup.sh g++-mingw-w64-x86-64-posix mosquitto wine wine64 ninja-build dpkg-dev qt6-base-dev-tools \
    librsvg2-bin icoutils zip unzip xvfb xauth x11-utils x11-apps nsis qt6-translations-l10n python3 \
    libz-mingw-w64-dev libxlsxwriter-dev python3-openpyxl

# Qt for Windows is built from the source of the very Qt the host has, whose tools (moc, rcc,
# uic) the cross build uses.
qt_source_version=$(dpkg-query -W -f='${Version}' qt6-base-dev)
qt_version=${qt_source_version%%+*}
qt=$cache/qt-$qt_version-win64
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
gtest=$cache/googletest-$gtest_version-win64
toolchain=$root/packaging/mingw-w64-x86_64.cmake
mkdir -p "$cache"

# Qt Base with the modules the tool uses (Core, Gui, Widgets, Network, Test) and the Windows and
# offscreen platform plugins. Network without TLS (nor its Schannel plugin, which Qt 6.4 builds
# even then, and which does not compile without it): serial device servers speak plain TCP. OpenGL goes by INPUT_opengl=no (FEATURE_opengl=OFF breaks the Windows
# platform plugin); Debian's source has no wintab, hence no tablet events. Direct2D stays on:
# without it Qt 6.4's Gui leaves out the DirectWrite font database that the Windows platform
# plugin still calls, and qwindows.dll does not link. Direct2D 1.1 only adds the Direct2D
# platform plugin (a second copy of the Windows one, a twentieth of the whole build), unused.
qt_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DINPUT_opengl=no -DFEATURE_vulkan=OFF -DFEATURE_tabletevent=OFF
    -DFEATURE_ssl=OFF -DFEATURE_schannel=OFF -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
    -DFEATURE_jpeg=OFF -DFEATURE_gif=OFF -DFEATURE_ico=OFF -DFEATURE_direct2d1_1=OFF
)
qt_stamp="qt6-base $qt_source_version ${qt_options[*]}"

# Qt Serial Port: not in Debian for Windows, and the archive serves no source of it, so it comes
# as the upstream release's source, checked by its sha256 (before anything is built), built
# against the Qt below and installed beside it.
serialport_version=6.4.2
serialport_sha256=682626d3ae07074df0f707dab880f1eab1c133a04d5bed688a3ec63af305ae89
serialport_name=qtserialport-everywhere-src-$serialport_version
serialport_source=${CMDLOOKUP_QTSERIALPORT_SOURCE:-$root/../shared/third_party/$serialport_name.tar.xz}
serialport_wanted() {
    echo "windows.sh: Qt Serial Port $serialport_version must match the Qt $qt_version it is built on:" >&2
    echo "  it needs $serialport_name.tar.xz (sha256 $serialport_sha256)," >&2
    echo "  the upstream tag v$serialport_version of https://code.qt.io/qt/qtserialport.git packed" >&2
    echo "  with git archive (Qt publishes the module's source at" >&2
    echo "  https://download.qt.io/archive/qt/6.4/$serialport_version/submodules/), at" >&2
    echo "  ../shared/third_party/ beside this repository or at \$CMDLOOKUP_QTSERIALPORT_SOURCE." >&2
    exit 1
}
[ "$qt_version" = "$serialport_version" ] || serialport_wanted
if [ ! -f "$serialport_source" ]; then
    echo "windows.sh: $serialport_source is missing" >&2
    serialport_wanted
fi
serialport_actual=$(sha256sum "$serialport_source" | cut -d' ' -f1)
if [ "$serialport_actual" != "$serialport_sha256" ]; then
    echo "windows.sh: $serialport_source has sha256 $serialport_actual" >&2
    serialport_wanted
fi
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
    step "Qt for Windows: building (about 33 minutes on 2 idle cores; log: $work/build.log)"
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

# A Qt module from its upstream source, built into the Qt above with Qt's own toolchain file
# chained to ours, once: build_qt_module TITLE NAME SOURCE SHA256 DLL STAMP LICENCES.
build_qt_module() {
    local title=$1 name=$2 source=$3 sha256=$4 dll=$5 stamp=$6 licences=$7
    if [ "$(cat "$qt/$stamp" 2>/dev/null)" = "$sha256" ]; then
        step "$title for Windows: built already"
        return
    fi
    local work=$cache/${name%%-*}-work
    step "$title for Windows (log: $work/build.log)"
    rm -rf "$work"
    mkdir -p "$work"
    tar -xJf "$source" -C "$work"
    nice -n 19 cmake -S "$work/$name" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$qt/lib/cmake/Qt6/qt.toolchain.cmake" \
        -DQT_CHAINLOAD_TOOLCHAIN_FILE="$toolchain" -DQT_HOST_PATH=/usr \
        -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_BUILD_TYPE=Release \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF >"$work/build.log" 2>&1 &&
        nice -n 19 cmake --build "$work/build" -j"$jobs" >>"$work/build.log" 2>&1 &&
        cmake --install "$work/build" >>"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; false; }
    [ -f "$qt/bin/$dll" ] ||
        { echo "windows.sh: $title built, but $qt/bin/$dll is not there" >&2; exit 1; }
    mkdir -p "$qt/licences/$licences"
    cp "$work/$name"/LICENSES/*.txt "$qt/licences/$licences/"
    echo "$sha256" >"$qt/$stamp"
    rm -rf "$work"
}
build_qt_module "Qt Serial Port $serialport_version" "$serialport_name" "$serialport_source" \
    "$serialport_sha256" Qt6SerialPort.dll .cmdlookup-serialport-stamp qtserialport

# Qt's own texts (context menus, dialogs, buttons, --help) in Chinese, from Debian's
# qt6-translations-l10n of the same Qt version, where this Qt looks for its translations: the
# tests find them there, the zip takes them from there.
mkdir -p "$qt/translations"
cp /usr/share/qt6/translations/{qtbase,qtserialport}_zh_CN.qm "$qt/translations/"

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

# libxlsxwriter (the command sheet's XLSX files) from Debian's source package of the very version
# the host has, with Debian's zlib for MinGW-w64 (libz-mingw-w64-dev), as a DLL in a folder of
# its own in the cache; its minizip and tmpfileplus are the copies in its source.
xlsxwriter_source_version=$(dpkg-query -W -f='${source:Version}' libxlsxwriter-dev)
xlsxwriter=$cache/libxlsxwriter-$xlsxwriter_source_version-win64
if [ "$(cat "$xlsxwriter/.cmdlookup-stamp" 2>/dev/null)" != "$xlsxwriter_source_version" ]; then
    step "libxlsxwriter $xlsxwriter_source_version for Windows (log: $cache/libxlsxwriter-work/build.log)"
    ensure_deb_src
    work=$cache/libxlsxwriter-work
    rm -rf "$work" "$xlsxwriter"
    mkdir -p "$work"
    (cd "$work" && apt-get source -qq --download-only "libxlsxwriter=$xlsxwriter_source_version" &&
        dpkg-source -x ./*.dsc src >/dev/null)
    nice -n 19 cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DCMAKE_INSTALL_PREFIX="$xlsxwriter" \
        >"$work/build.log" 2>&1 &&
        nice -n 19 cmake --build "$work/build" -j"$jobs" >>"$work/build.log" 2>&1 &&
        cmake --install "$work/build" >>"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; false; }
    [ -f "$xlsxwriter/bin/libxlsxwriter.dll" ] ||
        { echo "windows.sh: libxlsxwriter built, but $xlsxwriter/bin/libxlsxwriter.dll is not there" >&2; exit 1; }
    mkdir -p "$xlsxwriter/licences"
    cp "$work/src/License.txt" "$xlsxwriter/licences/License.txt"
    cp "$work/src/debian/copyright" "$xlsxwriter/licences/debian-copyright.txt"
    echo "$xlsxwriter_source_version" >"$xlsxwriter/.cmdlookup-stamp"
    rm -rf "$work"
else
    step "libxlsxwriter $xlsxwriter_source_version for Windows: built already"
fi
# libmosquitto (serve --mqtt), the Mosquitto project's own client library, from its release
# source in ../shared/third_party/ checked by its sha256: the library alone, without TLS (the
# Windows Qt has none either), as a DLL in a folder of its own in the cache. Its CMake asks for
# pthreads4w on Windows; MinGW-w64's own winpthreads stands in for it.
mosquitto_version=2.0.20
mosquitto_sha256=2b8b23c2f98c1d464300f42e44fb87c5cd60fa6a1ad0e7c1f0af0316d0a24180
mosquitto_source=$root/../shared/third_party/mosquitto-$mosquitto_version.tar.xz
mosquitto=$cache/mosquitto-$mosquitto_version-win64
if [ "$(cat "$mosquitto/.cmdlookup-stamp" 2>/dev/null)" != "$mosquitto_sha256" ]; then
    step "libmosquitto $mosquitto_version for Windows (log: $cache/mosquitto-work/build.log)"
    [ -f "$mosquitto_source" ] || { echo "windows.sh: $mosquitto_source is missing" >&2; exit 1; }
    [ "$(sha256sum "$mosquitto_source" | cut -d' ' -f1)" = "$mosquitto_sha256" ] ||
        { echo "windows.sh: $mosquitto_source is not sha256 $mosquitto_sha256" >&2; exit 1; }
    work=$cache/mosquitto-work
    rm -rf "$work" "$mosquitto"
    mkdir -p "$work/cmake"
    tar -xJf "$mosquitto_source" -C "$work"
    cat >"$work/cmake/FindPthreads4W.cmake" <<'FIND'
add_library(PThreads4W::PThreads4W INTERFACE IMPORTED)
set_target_properties(PThreads4W::PThreads4W PROPERTIES INTERFACE_LINK_LIBRARIES pthread)
set(Pthreads4W_FOUND TRUE)
FIND
    nice -n 19 cmake -S "$work/mosquitto-$mosquitto_version" -B "$work/build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_MODULE_PATH="$work/cmake" -DCMAKE_INSTALL_PREFIX="$mosquitto" \
        -DWITH_TLS=OFF -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
        -DDOCUMENTATION=OFF -DWITH_CJSON=OFF -DWITH_LIB_CPP=OFF -DWITH_THREADING=ON \
        -DWITH_STATIC_LIBRARIES=OFF >"$work/build.log" 2>&1 &&
        nice -n 19 cmake --build "$work/build" -j"$jobs" >>"$work/build.log" 2>&1 &&
        cmake --install "$work/build" >>"$work/build.log" 2>&1 ||
        { tail -30 "$work/build.log"; false; }
    [ -f "$mosquitto/bin/libmosquitto.dll" ] ||
        { echo "windows.sh: libmosquitto built, but $mosquitto/bin/libmosquitto.dll is not there" >&2; exit 1; }
    mkdir -p "$mosquitto/licences"
    cp "$work/mosquitto-$mosquitto_version"/{LICENSE.txt,epl-v20,edl-v10} "$mosquitto/licences/"
    echo "$mosquitto_sha256" >"$mosquitto/.cmdlookup-stamp"
    rm -rf "$work"
else
    step "libmosquitto $mosquitto_version for Windows: built already"
fi

# zlib1.dll, which libxlsxwriter.dll loads, as Debian's libz-mingw-w64 installs it.
mingw_zlib=/usr/x86_64-w64-mingw32/lib

# cmdlookup-sim is a POSIX program: the Windows build's tests run the Linux one.
step "cmdlookup-sim for Linux, the simulated machine of the line tests"
host_build=$root/build-win-host
cmake -S . -B "$host_build" -DCMAKE_BUILD_TYPE=Release -DCMDLOOKUP_WINDOW=OFF >/dev/null
nice -n 19 cmake --build "$host_build" -j"$jobs" --target cmdlookup-sim

step "cmdlookup for Windows: building"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_PREFIX_PATH="$qt;$gtest;$xlsxwriter;$mosquitto" -DQT_HOST_PATH=/usr \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake -DCMAKE_BUILD_TYPE=Release \
    -DCMDLOOKUP_LINK=ON -DCMDLOOKUP_WERROR=ON -DCMDLOOKUP_HOST_SIM="$host_build/cmdlookup-sim" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$root/scripts/wine-run.sh" >/dev/null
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
export WINEPATH="$(to_windows_path "$qt/bin");$(to_windows_path "$gcc_runtime");$(to_windows_path "$winpthread");$(to_windows_path "$xlsxwriter/bin");$(to_windows_path "$mosquitto/bin");$(to_windows_path "$mingw_zlib")"
trap 'wineserver -k 2>/dev/null || true' EXIT
# Waits until every program of the prefix has ended (an uninstaller goes on in a copy of its own
# after the one started returns), within two minutes.
wine_wait() {
    timeout 120 wineserver -w ||
        { echo "windows.sh: wine programs still running after two minutes" >&2; exit 1; }
}

step "Wine: starting"
mkdir -p "$WINEPREFIX"
wineserver -p >/dev/null 2>&1
# wineboot may complain that there is no 32-bit wine; the 64-bit prefix is made all the same.
wineboot --init >"$build/wineboot.log" 2>&1 || true
[ -f "$WINEPREFIX/drive_c/windows/system32/kernel32.dll" ] ||
    { cat "$build/wineboot.log"; echo "windows.sh: wineboot made no wine prefix" >&2; exit 1; }

# Under wine a serial port opens and sends, but Qt Serial Port is never told that bytes came
# (wine completes WaitCommEvent at once without posting to the I/O completion port Qt waits on);
# and a Windows program can start the Linux cmdlookup-sim but neither read what it prints nor
# stop it. The network carries what comes back: the tests labelled `line` ask the host's line
# server (tests/support/line_server.py) for a simulator behind Debian's ser2net and talk to it through
# socket:// (and rfc2217:// where a baud rate must reach the line). Those labelled `pty` too need
# the pseudo-terminal itself (opened by its path, vanishing, back at the same path) and run on
# Linux only. com_port_test opens a COM port mapped to the simulator's pseudo-terminal and checks
# that what is sent arrives; network_port_test runs cmdlookup.exe's subcommands against the host's
# ser2net.
# The offscreen platform of the window tests reads its fonts from a folder of its own (Qt's
# lib/fonts, which the cross build has not); given none, it measures text in a fallback that makes
# every window too wide. It is given the fonts the Linux tests use: WenQuanYi Micro Hei for the
# Chinese texts, and DejaVu Sans where Debian has it.
mkdir -p "$build/fonts"
cp /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$build/fonts/"
cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$build/fonts/" 2>/dev/null || true
export WINEQT_QPA_FONTDIR="Z:$build/fonts"
step "Line server for the tests: cmdlookup-sim behind ser2net on request (log: $build/line-server.log)"
rm -f "$build/line-server.port"
python3 tests/support/line_server.py "$host_build/cmdlookup-sim" "$build/line-server.port" \
    >"$build/line-server.log" 2>&1 &
line_server=$!
trap 'kill "$line_server" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    [ -s "$build/line-server.port" ] && break
    sleep 0.1
done
[ -s "$build/line-server.port" ] ||
    { cat "$build/line-server.log"; echo "windows.sh: the line server did not start" >&2; exit 1; }
export CMDLOOKUP_LINE_SERVER=$(cat "$build/line-server.port")
# The MQTT tests' broker: Debian's Mosquitto on the host, anonymous, on a free loopback port.
step "MQTT broker for the tests: Debian's mosquitto (log: $build/mosquitto.log)"
mqtt_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf 'listener %s 127.0.0.1\nallow_anonymous true\npersistence false\n' "$mqtt_port" >"$build/mosquitto.conf"
mosquitto -c "$build/mosquitto.conf" >"$build/mosquitto.log" 2>&1 &
mqtt_broker=$!
trap 'kill "$line_server" "$mqtt_broker" 2>/dev/null || true; wineserver -k 2>/dev/null || true' EXIT
for _ in $(seq 100); do
    grep -q "running" "$build/mosquitto.log" 2>/dev/null && break
    sleep 0.1
done
export CMDLOOKUP_MQTT_BROKER=$mqtt_port
# Left out under wine: the write preview's fixed-width font, which wine's offscreen platform does
# not find among the fonts given (the Windows system font it asks for is none of them); and two
# attacks that measure the host's TCP itself through wine's socket layer (a peer's unread window
# holding the sender back; 256 connections from one address), which wine does not carry as
# Windows or Linux do: they run in the Linux build.
wine_failing='^(settings_panel_test\.writeAndCheckSendsWhatWasShownAndReadsItBack|serve_attack_test\.(unreadPipelinedAnswersAreHeldBack|heldConnectionsFromOneAddress))$'
# A first program in a fresh wineserver takes long to start and to end: not a line test's.
timeout 120 wine cmd /c exit >/dev/null 2>&1 || true
total=$(ctest --test-dir "$build" -N | sed -n 's/^Total Tests: //p')
line_run=$(ctest --test-dir "$build" -N -L line -LE pty -E "$wine_failing" | sed -n 's/^Total Tests: //p')
step "Tests under wine: $(ctest --test-dir "$build" -N -LE "pty" -E "$wine_failing" | sed -n 's/^Total Tests: //p') of $total, $line_run of them talking to cmdlookup-sim through ser2net"
ctest --test-dir "$build" --output-on-failure -j2 -LE pty -E "$wine_failing"
kill "$line_server" "$mqtt_broker" 2>/dev/null || true
wait "$line_server" "$mqtt_broker" 2>/dev/null || true
trap 'wineserver -k 2>/dev/null || true' EXIT
unset WINEQT_QPA_FONTDIR CMDLOOKUP_LINE_SERVER CMDLOOKUP_MQTT_BROKER
wineserver -k 2>/dev/null || true

step "Zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
name=cmdlookup-$version-win64
dist=$build/$name
rm -rf "$dist" "$build/$name.zip"
mkdir -p "$dist/platforms" "$dist/styles" "$dist/translations" "$dist/licences/MinGW-w64"
cp "$build/cmdlookup.exe" "$dist/"
cp "$qt/plugins/platforms/qwindows.dll" "$dist/platforms/"
cp "$qt/plugins/styles/qwindowsvistastyle.dll" "$dist/styles/"
cp "$qt"/translations/{qtbase,qtserialport}_zh_CN.qm "$dist/translations/"

# Every DLL the program and its plugins load, found in Qt's or the compiler's folders; the rest
# (KERNEL32.dll, USER32.dll and so on) belong to Windows.
copy_dlls() {
    local dll dir
    for dll in $(x86_64-w64-mingw32-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'); do
        [ -e "$dist/$dll" ] && continue
        for dir in "$qt/bin" "$gcc_runtime" "$winpthread" "$xlsxwriter/bin" "$mosquitto/bin" "$mingw_zlib"; do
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
for dll in Qt6SerialPort.dll Qt6Network.dll libmosquitto.dll; do
    [ -f "$dist/$dll" ] || { echo "windows.sh: the zip has no $dll" >&2; exit 1; }
done
for dll in libxlsxwriter.dll zlib1.dll; do
    [ -f "$dist/$dll" ] || { echo "windows.sh: the zip has no $dll" >&2; exit 1; }
done
x86_64-w64-mingw32-strip "$dist"/*.exe "$dist"/*.dll "$dist"/*/*.dll

crlf() { sed 's/$/\r/' "$@"; }
crlf packaging/windows-readme.txt >"$dist/README.txt"
cp "$qt"/licences/*.txt "$dist/licences/"
cp -r "$qt/licences/third-party" "$dist/licences/Qt-third-party"
cp -r "$qt/licences/qtserialport" "$dist/licences/Qt-Serial-Port"
crlf LICENSE >"$dist/licences/cmdlookup-GPL-3.0-or-later.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$dist/licences/MinGW-w64/GCC-runtime-copyright.txt"
cp /usr/share/doc/mingw-w64-common/copyright "$dist/licences/MinGW-w64/mingw-w64-copyright.txt"
cp /usr/share/common-licenses/GPL-3 "$dist/licences/MinGW-w64/GPL-3.txt"
cp -r "$xlsxwriter/licences" "$dist/licences/libxlsxwriter"
mkdir -p "$dist/licences/zlib"
cp /usr/share/doc/libz-mingw-w64/copyright "$dist/licences/zlib/copyright.txt"
cp -r "$mosquitto/licences" "$dist/licences/libmosquitto"
gcc_source_version=$(dpkg-query -W -f='${source:Package} ${source:Version}' gcc-mingw-w64-x86-64-posix-runtime)
mingw_source_version=$(dpkg-query -W -f='${source:Package} ${source:Version}' mingw-w64-x86-64-dev)
l10n_source_version=$(dpkg-query -W -f='${source:Package} ${source:Version}' qt6-translations-l10n)
zlib_source_version=$(dpkg-query -W -f='${source:Package} ${source:Version}' libz-mingw-w64)
{
    sed "s|@QT_SOURCE@|qt6-base $qt_source_version|; s|@GCC_SOURCE@|$gcc_source_version|; s|@MINGW_SOURCE@|$mingw_source_version|; s|@L10N_SOURCE@|$l10n_source_version|; s|@XLSXWRITER_SOURCE@|libxlsxwriter $xlsxwriter_source_version|; s|@ZLIB_SOURCE@|$zlib_source_version|; s|@SERIALPORT_SOURCE@|$serialport_name.tar.xz|; s|@SERIALPORT_SHA256@|$serialport_sha256|; s|@SERIALPORT_VERSION@|$serialport_version|; s|@MOSQUITTO_VERSION@|$mosquitto_version|g; s|@MOSQUITTO_SHA256@|$mosquitto_sha256|" \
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

step "Screenshots under wine, on a virtual display (in $build/screenshots)"
rm -rf "$build/screenshots"
mkdir -p "$build/screenshots"
env -u WINEQT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1400x1000x24" \
    wine "$build/tests/cmdlookup_screenshot.exe" "$(to_windows_path "$build/screenshots")"
wineserver -k 2>/dev/null || true

step "Setup program"
setup=$build/$name-setup.exe
zh_name=$(sed -n 's/^Name\[zh_CN\]=//p' packaging/cmdlookup.desktop)
# The uninstaller removes exactly what was installed: each file, then each folder, deepest first
# (in NSIS, $ is written $$).
{
    (cd "$dist" && find . -type f | sort | sed 's|^\./||; s|\$|$$|g; s|/|\\|g; s|.*|    Delete "$INSTDIR\\&"|')
    (cd "$dist" && find . -mindepth 1 -type d | sort -r | sed 's|^\./||; s|\$|$$|g; s|/|\\|g; s|.*|    RMDir "$INSTDIR\\&"|')
} >"$build/uninstall-files.nsh"
rm -f "$setup"
makensis -V2 -INPUTCHARSET UTF8 -DDIST="$dist" -DOUTFILE="$setup" -DVERSION="$version" \
    -DNAME_ZH="$zh_name" -DICON="$build/packaging/cmdlookup.ico" \
    -DSIZE_KB="$(du -sk "$dist" | cut -f1)" -DFILES="$build/uninstall-files.nsh" \
    packaging/cmdlookup.nsi >"$build/makensis.log" 2>&1 || { cat "$build/makensis.log"; false; }

step "Setup program: installed silently, started, uninstalled silently under wine"
program_files=$WINEPREFIX/drive_c/Program\ Files/cmdlookup
menu_entry=$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs/cmdlookup.lnk
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\cmdlookup'
wineserver -k 2>/dev/null || true
env -u WINEPATH wine "$setup" /S
wine_wait
(cd "$dist" && find . -type f) | while read -r file; do
    cmp -s "$dist/$file" "$program_files/$file" ||
        { echo "windows.sh: the setup program did not install $file as the zip has it" >&2; exit 1; }
done
[ -f "$program_files/uninstall.exe" ] || { echo "windows.sh: no uninstaller installed" >&2; exit 1; }
[ -f "$menu_entry" ] || { echo "windows.sh: no Start Menu entry at $menu_entry" >&2; exit 1; }
# The uninstaller's entry, exported as a .reg file (UTF-16), where texts are quoted and \ doubled.
# wine's reg once failed to export an entry that was there (in a fresh prefix, just after the
# setup program ended) and exported it when run again: three tries before the entry is missing.
rm -f "$build/uninstall-entry.reg"
for try in 1 2 3; do
    env -u WINEPATH wine reg export "$uninstall_key" "$(to_windows_path "$build/uninstall-entry.reg")" \
        >/dev/null 2>&1 && break
    [ "$try" = 3 ] && { echo "windows.sh: the setup program registered no $uninstall_key" >&2; exit 1; }
    wineserver -k 2>/dev/null || true
    sleep 2
done
iconv -f UTF-16 -t UTF-8 "$build/uninstall-entry.reg" | tr -d '\r' >"$build/uninstall-entry.txt"
for value in "\"DisplayName\"=\"$zh_name cmdlookup\"" "\"DisplayVersion\"=\"$version\"" \
        '"Publisher"="cmdlookup developers"' \
        '"UninstallString"="\"C:\\Program Files\\cmdlookup\\uninstall.exe\""'; do
    grep -qxF "$value" "$build/uninstall-entry.txt" ||
        { cat "$build/uninstall-entry.txt" >&2; echo "windows.sh: $uninstall_key has no $value" >&2; exit 1; }
done
wineserver -k 2>/dev/null || true
env -u WINEPATH -u WINEQT_QPA_PLATFORM packaging/expect-window.sh cmdlookup.exe \
    "$build/installed-window.xwd" wine 'C:\Program Files\cmdlookup\cmdlookup.exe'
wineserver -k 2>/dev/null || true
env -u WINEPATH wine 'C:\Program Files\cmdlookup\uninstall.exe' /S
wine_wait
[ ! -e "$program_files" ] ||
    { find "$program_files" >&2; echo "windows.sh: the uninstaller left the files above" >&2; exit 1; }
[ ! -e "$menu_entry" ] || { echo "windows.sh: the uninstaller left $menu_entry" >&2; exit 1; }
if env -u WINEPATH wine reg query "$uninstall_key" >/dev/null 2>&1; then
    echo "windows.sh: the uninstaller left $uninstall_key" >&2
    exit 1
fi

echo "Windows release: $build/$name.zip ($(du -k "$build/$name.zip" | cut -f1) KiB," \
    "$(unzip -l "$build/$name.zip" | tail -1 | awk '{print $2}') files) and" \
    "$setup ($(du -k "$setup" | cut -f1) KiB), in $((SECONDS - started)) s"
