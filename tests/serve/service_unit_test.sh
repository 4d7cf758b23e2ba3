#!/usr/bin/env bash
# The service unit as systemd reads it, for sites named as technicians name them (Chinese, with a
# space, with a hyphen), each given to systemd as systemd-escape makes its instance name: the unit
# is valid (systemd-analyze verify), and the site file and environment file it reads are
# /etc/cmdlookup/NAME.json and NAME.env with NAME as the site is called, asked of systemd itself
# (systemd-analyze condition resolves the unit's specifiers for the instance).
# Usage: service_unit_test.sh UNIT PROGRAM
set -u
unit=$1 program=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
status=0
fail() {
    echo "$*"
    status=1
}

# The files the unit reads, as it names them: the argument after `serve`, and EnvironmentFile's
# path (its leading "-" only says that the file may be missing).
site_file=$(sed -n 's/^ExecStart=[^ ]* serve \([^ ]*\).*/\1/p' "$unit")
env_file=$(sed -n 's/^EnvironmentFile=-\{0,1\}//p' "$unit")
[ -n "$site_file" ] || fail "no site file in the unit's ExecStart"
[ -n "$env_file" ] || fail "no EnvironmentFile in the unit"

# The unit as installed, but starting the program the build made (verify checks that it exists).
template="$dir/cmdlookup-serve@.service"
sed "s|^ExecStart=/usr/bin/cmdlookup |ExecStart=$program |" "$unit" >"$template"
grep -q "^ExecStart=$program serve " "$template" || fail "the unit does not start /usr/bin/cmdlookup serve"

for name in "2号楼" "A栋 3层" "main-hall"; do
    service="cmdlookup-serve@$(systemd-escape "$name").service"
    ln -sf cmdlookup-serve@.service "$dir/$service"
    out=$(systemd-analyze verify --man=no "$dir/$service" 2>&1) || fail "$name: systemd-analyze verify failed: $out"
    [ -z "$out" ] || fail "$name: systemd-analyze verify says: $out"
    for file in "$site_file" "$env_file"; do
        expected="/etc/cmdlookup/$name.${file##*.}"
        # The path put in an assertion of a drop-in, which systemd resolves and prints.
        mkdir -p "$dir/cmdlookup-serve@.service.d"
        printf '[Unit]\nAssertPathExists=%s\n' "$file" >"$dir/cmdlookup-serve@.service.d/path.conf"
        resolved=$(SYSTEMD_UNIT_PATH="$dir:" systemd-analyze condition --unit="$service" 2>&1 |
            sed -n 's/^.*: AssertPathExists=\(.*\) \(succeeded\|failed\)\.$/\1/p')
        [ "$resolved" = "$expected" ] || fail "$name: the unit reads '$resolved', not '$expected'"
        rm -r "$dir/cmdlookup-serve@.service.d"
    done
    rm "$dir/$service"
done
[ $status -eq 0 ] && echo "every instance reads its own site file and environment file"
exit $status
