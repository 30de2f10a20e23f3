#!/usr/bin/env bash
# The built LV2 in jalv's console, a lilv host of its own on a private JACK
# server (dummy driver): its controls show the plug-in's defaults, a control it
# sets holds, its preset list holds the factory presets with their labels and
# nothing blank, and a preset moves the controls to the preset's values.
#
#     tests/lv2/jalv-console.sh BUNDLE_PARENT_DIR
#
# Prints what jalv printed, then "PASS <check>" or "FAIL <check>" per check;
# exits 1 when a check fails, 77 (skipped) when jalv or jackd is missing.
set -uo pipefail

bundles="$(cd "$1" && pwd)"
uri="urn:keldmare:vorna"
# "Long Dark Plate" in presets/factory.json
preset="$uri:preset:long-dark-plate"

for tool in jalv jackd jack_wait; do
    command -v "$tool" >/dev/null || { echo "no $tool (Debian packages jalv, jackd2, and jack-example-tools from Debian 13 on): skipped"; exit 77; }
done

work="$(mktemp -d)"
server="vorna-jalv-$$"
jackPid=""
cleanup() {
    [ -n "$jackPid" ] && kill "$jackPid" 2>/dev/null && wait "$jackPid" 2>/dev/null
    [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime --name "$server" -d dummy --rate 48000 --period 256 >"$work/jackd.log" 2>&1 &
jackPid=$!
if ! jack_wait --server "$server" --wait --timeout 20 >/dev/null 2>&1; then
    echo "FAIL the private JACK server starts"
    cat "$work/jackd.log"
    exit 1
fi

# Runs jalv with these commands, one at a time, with time for its audio thread
# to run in between; its output (without the prompts) goes to $work/<name>.out.
runJalv() {
    local name="$1"
    shift
    { sleep 1; for command in "$@"; do echo "$command"; sleep 1; done; } \
        | JACK_DEFAULT_SERVER="$server" LV2_PATH="$bundles:/usr/lib/lv2" HOME="$work" \
            timeout 60 jalv -n "vorna-$name" "$uri" 2>&1 | sed 's/^\(> \)*//' >"$work/$name.out"
    echo "jalv $*:"
    sed 's/^/  | /' "$work/$name.out"
}

# jalv prints every control as "symbol = value" when it starts, for the command
# "controls", and after a preset.
runJalv set controls presets "set decay 5" controls
# (jalv finds a preset by its URI once it has listed them, as a user does first.)
runJalv preset presets "preset $preset" controls

# The value of a control in the first or the last listing of a run.
shown() {
    awk -v symbol="$2" '$1 == symbol && $2 == "=" { print $3 }' "$work/$1.out" | if [ "$3" = first ]; then head -n 1; else tail -n 1; fi
}

failed=0
check() {
    local what="$1" run="$2" which="$3" symbol="$4" want="$5" got
    got="$(shown "$run" "$symbol" "$which")"
    if [ -n "$got" ] && awk -v a="$got" -v b="$want" 'BEGIN { d = a - b; exit !(d < 1e-4 && d > -1e-4) }'; then
        echo "PASS $what: $symbol = $got"
    else
        echo "FAIL $what: $symbol = ${got:-(not shown)}, expected $want"
        failed=1
    fi
}

check "jalv shows the default" set first decay 2.2
check "jalv shows the default" set first mix 100
check "jalv shows the default" set first tailHold 342.599731
check "jalv shows the default" set first tailMode 1
check "jalv sets a control" set last decay 5
check "the preset sets the control" preset last decay 6.5
check "the preset sets the control" preset last tone -60
check "the preset sets the control" preset last mix 35
check "the preset keeps the skin" preset last skin 0

# jalv lists presets as "<URI> (<label>)".
listed="$(grep -c "^$uri:preset:.* (.\+)$" "$work/set.out")"
blank="$(grep -c "^$uri:.* ()$" "$work/set.out")"
if [ "$listed" -eq 12 ] && [ "$blank" -eq 0 ]; then
    echo "PASS jalv lists the twelve factory presets, each labelled"
else
    echo "FAIL jalv lists the twelve factory presets, each labelled: $listed labelled, $blank blank"
    failed=1
fi
exit "$failed"
