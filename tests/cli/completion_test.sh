#!/usr/bin/env bash
# The bash completion, sourced into this bash and asked as bash asks it (COMP_WORDS, COMP_CWORD,
# the function, COMPREPLY), against what the program itself says: the subcommands its --help
# lists, the site subcommands, every option of every subcommand's --help, the ports
# `cmdlookup ports` lists, and file names where a file is taken.
# Arguments: cmdlookup, the completion script.
set -u
program=$1
script=$2
status=0
fail() {
    echo "$*"
    status=1
}
# shellcheck source=/dev/null
source "$script"
[ "$(complete -p cmdlookup)" = "complete -F _cmdlookup cmdlookup" ] || fail "not registered: $(complete -p cmdlookup)"
ask() {  # the words typed, the last being the one completed; prints COMPREPLY sorted, one a line
    COMP_WORDS=("$program" "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _cmdlookup 2>/dev/null
    printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort
}
expect() {  # what, expected (lines), words…
    local what=$1 expected=$2
    shift 2
    local got
    got=$(ask "$@")
    expected=$(sed '/^$/d' <<<"$expected" | sort)
    [ "$got" = "$expected" ] || fail "$what: cmdlookup $* gave [$(echo $got)], expected [$(echo $expected)]"
}

names=$("$program" --help | sed -n 's/^  \([a-z][a-z-]*\)  *.*/\1/p')
expect "subcommands" "$(printf '%s\n' $names --help --version)" ""
expect "subcommands by their start" "$(printf '%s\n' $names | grep '^s')" s
full=()
for name in $names; do
    group=$("$program" "$name" --help | sed -n "s/^  $name \\([a-z][a-z-]*\\) .*/\\1/p")
    if [ -n "$group" ]; then
        expect "$name's subcommands" "$(printf '%s\n' $group --help)" "$name" ""
        for child in $group; do full+=("$name $child"); done
    else
        full+=("$name")
    fi
done
for name in "${full[@]}"; do
    # shellcheck disable=SC2086
    options=$("$program" $name --help | grep -E '^  -' | sed -E 's/^  (-[^ ]*( <[^>]+>)?(, -[^ ]*( <[^>]+>)?)*)  .*/\1/' |
        sed -E 's/ <[^>]+>//g; s/, /\n/g')
    # shellcheck disable=SC2086
    expect "options of $name" "$options" $name -
done

# --port: the ports the program lists, by the name --port takes, and the two network forms.
ports=$("$program" ports 2>/dev/null | awk '{ print $1 }')
[ -n "$ports" ] || echo "note: cmdlookup ports lists no port on this machine"
expect "--port of send" "$(printf '%s\n' $ports socket:// rfc2217://)" send --port ""
expect "--port of site scan" "$(printf '%s\n' $ports socket:// rfc2217://)" site scan --baud 9600 --port ""
expect "--port by its start" "rfc2217://" scan --port rf

# Files: the site file of check and apply, the settings file of write, --output, --report, --backup.
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/备份"
touch "$dir/2号楼.json" "$dir/2号楼 旧.json" "$dir/机器03.json"
files=$(printf '%s\n' "$dir/2号楼.json" "$dir/2号楼 旧.json")
expect "site file of check" "$files" site check "$dir/2"
expect "site file of apply after an option" "$files" site apply --line 1号线 "$dir/2"
expect "settings file of write" "$dir/机器03.json" write "$dir/机"
expect "--output of read" "$dir/机器03.json" read --port ttyUSB0 --output "$dir/机"
expect "--report of site check" "$dir/备份" site check x.json --report "$dir/备"
expect "--backup of site apply" "$files" site apply x.json --backup "$dir/2"
expect "site file of sheet" "$files" sheet "$dir/2"

# --port takes a path too: a link made for a simulator, an adapter by its id.
mkdir -p "$dir/serial/by-id"
ln -s /dev/null "$dir/cmdlookup-line"
ln -s /dev/null "$dir/serial/by-id/usb-FTDI_FT232R_A10K3Z-if00-port0"
expect "--port as a link" "$dir/cmdlookup-line" send --port "$dir/cmd"
expect "--port by id" "$dir/serial/by-id/usb-FTDI_FT232R_A10K3Z-if00-port0" watch --port "$dir/serial/by-id/usb"
expect "--port, a folder on the way" "$dir/serial" site scan --port "$dir/se"

# --line: the lines of the site file on the line, wherever it stands among the options; a name
# with a space comes quoted as it must be typed.
printf '%s' '{"format": "cmdlookup-site", "version": 1, "lines": [
  {"name": "1号线", "port": "ttyUSB0"}, {"name": "2号 线", "port": "socket://10.0.0.7:4001"}],
  "machines": []}' >"$dir/现场.json"
lines=$(printf '%s\n' 1号线 '2号\ 线')
expect "--line of site apply" "$lines" site apply "$dir/现场.json" --line ""
expect "--line of site apply, repeated" "$lines" site apply "$dir/现场.json" --line 1号线 --line ""
expect "--line by its start" "2号\ 线" site apply --backup b.json "$dir/现场.json" --line 2
expect "--line after an option's value" "1号线" site address --stock-address 01 "$dir/现场.json" --line 1
expect "--line of sheet" "$lines" sheet --output 表.xlsx "$dir/现场.json" --line ""
expect "--line with no site file" "" site apply --line ""
expect "--line of a file that is no site" "" site apply "$dir/机器03.json" --line ""

# --format and --form: the forms. frame's as its --help lists them; the sheet's each one the sheet
# takes, among them frame's and decimal.
formats=$("$program" frame --help | sed -n 's/^  --format <FORM>  *文本格式：//p' | sed 's/（默认）//; s/、/\n/g')
expect "--format of frame" "$formats" frame --type 4 --format ""
forms=$(ask sheet x.json --form "")
for form in $formats decimal; do
    grep -qx "$form" <<<"$forms" || fail "--form of sheet: $form not offered (offered: $(echo $forms))"
done
for form in $forms; do
    "$program" sheet --address 01 --output "$dir/表-$form.csv" --form "$form" >/dev/null 2>&1 ||
        fail "--form of sheet: $form offered, but sheet --form $form refused"
done
expect "--form by its start" "decimal" sheet x.json --form de

# Where nothing is a file or a port, nothing is offered.
expect "--type's number" "" send --type ""
expect "decode's text" "" decode "$dir/2"
expect "an unknown subcommand" "" nosuch --p
[ $status -eq 0 ] && echo "the completion offers what the program lists"
exit $status
