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

bundles="$1"
uri="urn:keldmare:vorna"
# "Long Dark Plate" in presets/factory.json
preset="$uri:preset:long-dark-plate"

for tool in jalv jackd jack_wait; do
    command -v "$tool" >/dev/null || { echo "no $tool (Debian packages jalv, jackd2): skipped"; exit 77; }
done

work="$(mktemp -d)"
server="vorna-jalv-$$"
jackPid=""
cleanup() {
    [ -n "$jackPid" ] && kill "$jackPid" 2>/dev/null && wait "$jackPid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

jackd --no-realtime --name "$server" -d dummy --rate 48000 --period 256 >"$work/jackd.log" 2>&1 &
jackPid=$!
if ! jack_wait --server "$server" --wait --timeout 20 >/dev/null 2>&1; then
    echo "FAIL the private JACK server starts"
    cat "$work/jackd.log"
    exit 1
fi

# One command at a time, with time for jalv's audio thread to run in between.
commands() {
    sleep 1
    for command in controls presets "set decay 5" controls "preset $preset" controls; do
        echo "$command"
        sleep 1
    done
}
commands | JACK_DEFAULT_SERVER="$server" LV2_PATH="$bundles:/usr/lib/lv2" HOME="$work" \
    timeout 60 jalv -n vorna-jalv "$uri" >"$work/jalv.out" 2>&1
sed 's/^/  | /' "$work/jalv.out"

# The value jalv prints for a control in its n-th "controls" listing.
shown() {
    awk -v symbol="$1" -v n="$2" '
        $1 == symbol && $2 == "=" { seen[symbol]++; if (seen[symbol] == n) { print $3; exit } }' "$work/jalv.out"
}

failed=0
check() {
    local what="$1" symbol="$2" n="$3" want="$4" got
    got="$(shown "$symbol" "$n")"
    if [ -n "$got" ] && awk -v a="$got" -v b="$want" 'BEGIN { d = a - b; exit !(d < 1e-4 && d > -1e-4) }'; then
        echo "PASS $what: $symbol = $got"
    else
        echo "FAIL $what: $symbol = ${got:-(not shown)}, expected $want"
        failed=1
    fi
}

check "jalv shows the default" decay 1 2.2
check "jalv shows the default" mix 1 100
check "jalv shows the default" tailHold 1 342.599731
check "jalv shows the default" tailMode 1 1
check "jalv sets a control" decay 2 5
check "the preset sets the control" decay 3 6.5
check "the preset sets the control" tone 3 -60
check "the preset sets the control" mix 3 35
check "the preset keeps the skin" skin 3 0

# jalv lists presets as "<URI> (<label>)".
listed="$(grep -c "^$uri:preset:.* (.\+)$" "$work/jalv.out")"
blank="$(grep -c "^$uri:.* ()$" "$work/jalv.out")"
if [ "$listed" -eq 12 ] && [ "$blank" -eq 0 ]; then
    echo "PASS jalv lists the twelve factory presets, each labelled"
else
    echo "FAIL jalv lists the twelve factory presets, each labelled: $listed labelled, $blank blank"
    failed=1
fi
exit "$failed"
