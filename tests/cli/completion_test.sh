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
# Where nothing is a file or a port, nothing is offered.
expect "--type's number" "" send --type ""
expect "decode's text" "" decode "$dir/2"
expect "an unknown subcommand" "" nosuch --p
[ $status -eq 0 ] && echo "the completion offers what the program lists"
exit $status
