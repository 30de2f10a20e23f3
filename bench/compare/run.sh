#!/usr/bin/env bash
# VORNA's LV2 side by side with Debian's plate reverbs, through one plain lilv
# host loop (lv2bench.c): 48 kHz stereo, blocks of 512, default settings, the
# same generated music. Prints instructions per stereo frame (callgrind, a few
# seconds of audio), the median CPU time per frame over several runs, each as a
# ratio to VORNA, the CPU time per frame deep in a decaying tail after the
# music stops (no flush-to-zero in the host: denormals cost what they cost), and
# the cost of silence long after the tail has died: CPU time 200 to 210 s after
# the music, once every envelope has come to rest too, and instructions on a fresh
# instance after 10 s of silence (callgrind does not flush denormals, so under it
# no tail ever dies out).
#
#     bench/compare/run.sh            # or: make compare
#
# Environment: VORNA_LV2 (the built bundle; make compare sets it),
# RUNS (5), SECONDS_OF_AUDIO (20), COUNT_SECONDS (3). Timing is never part of the tests.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
bundle="${VORNA_LV2:?set VORNA_LV2 to the built LV2 bundle (make compare does)}"
runs="${RUNS:-5}"
seconds="${SECONDS_OF_AUDIO:-20}"
countSeconds="${COUNT_SECONDS:-3}"

if [ ! -f "$bundle/manifest.ttl" ]; then
    echo "no VORNA LV2 bundle at $bundle: build it first (make plugins) or set VORNA_LV2" >&2
    exit 1
fi

"$here/install-peers.sh"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
read -ra lilv_flags <<<"$(pkg-config --cflags --libs lilv-0)"
cc -O2 -o "$work/lv2bench" "$here/lv2bench.c" "${lilv_flags[@]}" -lm

# Only these two places: a VORNA installed in ~/.lv2 must not stand in for the build.
LV2_PATH="$(dirname "$bundle"):/usr/lib/lv2"
export LV2_PATH
vornaUri="$(sed -n 's/^<\([^>]*\)>$/\1/p' "$bundle/manifest.ttl" | grep -v ':UI$\|preset' | head -1)"

plugins=(
    "VORNA|$vornaUri"
    "MVerb (dpf-plugins-lv2)|http://distrho.sf.net/plugins/MVerb"
    "Dragonfly Plate (dragonfly-reverb-lv2)|urn:dragonfly:plate"
    "SWH Plate (swh-lv2)|http://plugin.org.uk/swh-plugins/plate"
    "Calf Reverb (calf-plugins)|http://calf.sourceforge.net/plugins/Reverb"
    "Zita Rev1 in Guitarix (guitarix-lv2)|http://guitarix.sourceforge.net/plugins/gx_zita_rev1_stereo#_zita_rev1_stereo"
)

# instructionsPerFrame URI [count|count-silence]
instructionsPerFrame() {
    local out="$work/callgrind.out"
    local frames
    frames="$(valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect=measured_run \
        "$work/lv2bench" "$1" "${2:-count}" "$countSeconds" 2>/dev/null | awk '/^frames/ { print $2 }')"
    callgrind_annotate "$out" 2>/dev/null | awk -v f="$frames" '/PROGRAM TOTALS/ { gsub(",", "", $1); printf "%.0f", $1 / f }'
}

declare -a names instr silentInstr music tail silence
for entry in "${plugins[@]}"; do
    name="${entry%%|*}"
    uri="${entry#*|}"
    echo "measuring $name…" >&2
    names+=("$name")
    instr+=("$(instructionsPerFrame "$uri" || true)")
    silentInstr+=("$(instructionsPerFrame "$uri" count-silence || true)")
    m=0; t=0; q=0
    read -r _ m _ t _ q < <("$work/lv2bench" "$uri" time "$seconds" "$runs" || true) || true
    music+=("$m")
    tail+=("$t")
    silence+=("$q")
done

echo
echo "48 kHz stereo, block 512, default settings; CPU: median of $runs runs of $seconds s of music;"
echo "tail: the last 13 s of 38 s of silence after 2 s of music; silence: 200 to 210 s after 2 s of music"
echo "(CPU), and a fresh instance after 10 s of silence (instructions). Ratios to VORNA are the peer's cost over"
echo "VORNA's; silence ÷ music is the CPU time of silence over that of music."
echo
echo "| Reverb | instr/frame | × VORNA | CPU ns/frame | × VORNA | tail ns/frame | tail ÷ music | silence instr/frame | silence ns/frame | silence ÷ music |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for i in "${!names[@]}"; do
    [ -n "${instr[$i]}" ] && [ "${music[$i]}" != 0 ] || { echo "| ${names[$i]} | (could not run) | | | | | | | | |"; continue; }
    awk -v n="${names[$i]}" -v ins="${instr[$i]}" -v insV="${instr[0]}" -v m="${music[$i]}" -v mV="${music[0]}" -v t="${tail[$i]}" \
        -v si="${silentInstr[$i]:-0}" -v q="${silence[$i]}" \
        'BEGIN { printf "| %s | %d | %.2f | %.1f | %.2f | %.1f | %.2f | %d | %.1f | %.3f |\n", n, ins, ins / insV, m, m / mV, t, t / m, si, q, q / m }'
done
