#!/usr/bin/env bash
# The manual pages hold what the programs' --help says: every subcommand the overview and the
# groups list, each with every option its --help lists, the value it takes and its description;
# the exit codes; each of cmdlookup-sim's options. Rendered by man as a user reads them, with no
# warning from groff at any width, and with a NAME line that man-db's index reads.
# Arguments: cmdlookup, its page, cmdlookup-sim, its page.
set -u
program=$1
page=$2
sim=$3
simpage=$4
status=0
fail() {
    echo "$*"
    status=1
}
render() {  # page, width
    MANWIDTH=$2 MANPAGER=cat man --warnings -E UTF-8 -l "$1" 2>"$tmp/warnings" | col -bx
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
squeeze() { tr -d ' \t\n'; }

for p in "$page" "$simpage"; do
    for width in 60 80 132; do
        render "$p" "$width" >/dev/null
        [ -s "$tmp/warnings" ] && fail "$p at width $width: $(cat "$tmp/warnings")"
    done
done
[ "$(lexgrog "$page")" = "$page: \"cmdlookup - look up, compose and send the command frames of an addressable switching device\"" ] ||
    fail "man-db reads the NAME line as: $(lexgrog "$page")"
lexgrog "$simpage" | grep -q "\"cmdlookup-sim - " || fail "man-db reads cmdlookup-sim's NAME as: $(lexgrog "$simpage")"

text=$(render "$page" 80)
# A subcommand's part of the page: from its heading ("   cmdlookup site check SITE") to the
# next heading or section.
part() {
    awk -v name="$1" '
        /^   cmdlookup / { inside = ($0 ~ "^   cmdlookup " name "( \\[?[A-Z]+\\]?)*$"); next }
        /^[^ ]/ { inside = 0 }
        inside' <<<"$text"
}
names=$("$program" --help | sed -n 's/^  \([a-z][a-z-]*\)  *.*/\1/p')
[ -n "$names" ] || fail "cmdlookup --help lists no subcommands"
full=()
for name in $names; do
    group=$("$program" "$name" --help | sed -n "s/^  $name \\([a-z][a-z-]*\\) .*/\\1/p")
    if [ -n "$group" ]; then
        grep -q "^   cmdlookup $name$" <<<"$text" || fail "no part for the group $name"
        for child in $group; do full+=("$name $child"); done
    else
        full+=("$name")
    fi
done
for name in "${full[@]}"; do
    # shellcheck disable=SC2086
    help=$("$program" $name --help)
    section=$(part "$name")
    if [ -z "$section" ]; then
        fail "cmdlookup $name: no part in the page"
        continue
    fi
    flat=$(squeeze <<<"$section")
    description=$(sed -n 2p <<<"$help")
    grep -qF "$(squeeze <<<"$description")" <<<"$flat" || fail "cmdlookup $name: its description is not in the page"
    # Each option line: "  -h, --help  text" or "  --port <P>  text", the text maybe wrapped.
    options=$(awk '/^  -/ { if (entry != "") print entry; entry = $0; next }
                   /^    / && entry != "" { sub(/^ +/, " "); entry = entry $0; next }
                   { if (entry != "") print entry; entry = "" }
                   END { if (entry != "") print entry }' <<<"$help")
    [ -n "$options" ] || fail "cmdlookup $name --help lists no options"
    while IFS= read -r option; do
        names_part=$(sed -E 's/^  (-[^ ]*( <[^>]+>)?(, -[^ ]*( <[^>]+>)?)*)  .*/\1/' <<<"$option")
        description=$(sed -E 's/^  -[^ ]*( <[^>]+>)?(, -[^ ]*( <[^>]+>)?)*  +//' <<<"$option")
        heading=$(sed -E 's/<([^>]+)>/\1/g' <<<"$names_part")
        grep -qxF "       $heading" <<<"$section" || grep -qF "       $heading " <<<"$section" ||
            fail "cmdlookup $name: option \"$heading\" is not in the page"
        grep -qF "$(squeeze <<<"$description")" <<<"$flat" ||
            fail "cmdlookup $name: the description of $heading is not in the page: $description"
    done <<<"$options"
done
codes=$(sed -n 's/.*退出码：\([^。]*\)。.*/\1/p' <<<"$("$program" --help)" | tr '，' '\n')
[ -n "$codes" ] || fail "cmdlookup --help gives no exit codes"
exits=$(awk '/^退出码/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside' <<<"$text" | squeeze)
while read -r code meaning; do
    grep -qF "$code$meaning" <<<"$exits" || fail "exit code $code ($meaning) is not in the page"
done <<<"$codes"
# serve's API: every route of the service's table, each with what it does beside the right it
# needs; the status codes; the files of the service.
api=$(awk '/^serve 的 API/ { inside = 1; next } /^[^ ]/ { inside = 0 } inside' <<<"$(render "$page" 300)")
routes=$(grep -cE '^       (GET|POST|PUT|DELETE) /' <<<"$api")
[ "$routes" -ge 10 ] || fail "serve's API lists $routes routes"
while IFS= read -r route; do
    fail "serve's route without a description: $route"
done < <(grep -A1 -E '^       (GET|POST|PUT|DELETE) /' <<<"$api" | grep -E '^ *(（权限|（不需要令牌)|^       (GET|POST|PUT|DELETE) / +（')
for code in 200 400 401 403 404 409 502 504; do
    grep -qE "^       $code " <<<"$api" || fail "serve's status code $code is not in the page"
done
for heading in 概要 描述 子命令 退出码 serve\ 的\ API 文件 现场文件 示例; do
    grep -qx "$heading" <<<"$text" || fail "the page has no section $heading"
done

simtext=$(render "$simpage" 80)
simflat=$(squeeze <<<"$simtext")
count=0
while IFS= read -r line; do
    option=$(sed -E 's/^  (--[a-z-]+(, -[a-z])?( [A-Z][A-Z:]*)?)  +.*/\1/' <<<"$line")
    description=$(sed -E 's/^  --[a-z-]+(, -[a-z])?( [A-Z][A-Z:]*)?  +//' <<<"$line")
    grep -qxF "       $option" <<<"$simtext" || grep -qF "       $option " <<<"$simtext" ||
        fail "cmdlookup-sim: option \"$option\" is not in the page"
    grep -qF "$(squeeze <<<"$description")" <<<"$simflat" ||
        fail "cmdlookup-sim: the description of $option is not in the page"
    count=$((count + 1))
done < <("$sim" --help | grep -E '^  --')
[ "$count" -gt 0 ] || fail "cmdlookup-sim --help lists no options"
[ $status -eq 0 ] && echo "both pages hold every subcommand, option and exit code their programs' --help lists"
exit $status
