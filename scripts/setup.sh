#!/usr/bin/env bash
# Installs what building, testing and running cmdlookup needs on Debian, and nothing when it is
# all there already. Extra package names may be passed as arguments (the fuzzers add clang).
set -euo pipefail

packages=(cmake g++ make dpkg-dev qt6-base-dev qt6-serialport-dev qt6-translations-l10n libgtest-dev libbenchmark-dev ser2net poppler-utils libxlsxwriter-dev python3-openpyxl
    zlib1g-dev chromium chromium-driver python3-selenium openssl wrk
    libmosquitto-dev mosquitto mosquitto-clients
    fonts-wqy-microhei man-db groff-base bsdextrautils tmux systemd xvfb xauth x11-utils tzdata "$@")

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

# The name localhost, which the tests' TLS certificates are made for: an installed Debian has it
# in /etc/hosts, a root made with debootstrap has no /etc/hosts at all.
if ! getent hosts localhost >/dev/null; then
    echo "Adding localhost to /etc/hosts"
    printf '127.0.0.1\tlocalhost\n' | $sudo tee -a /etc/hosts >/dev/null
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
