#!/usr/bin/env bash
# VORNA's demo from the command line, with its factory presets: a spoken
# phrase through "Lead Vocal Free" and "Lead Vocal" (ducked), a drum pattern's
# snare through "Gated Snare" in time at 120 BPM, the drums ducked by a kick on
# the side-chain ("Kick Ducked Plate"), the impulse-response pictures of both
# voicings, the presets' own decay times, and a table of measured decay times
# against the settings.
#
#   bash tools/demo.sh BUILD_DIR
#
# Needs espeak-ng and sox (tools/setup.sh installs them). Writes BUILD_DIR/demo/.
set -euo pipefail

build="$(cd "${1:?usage: tools/demo.sh BUILD_DIR}" && pwd)"
out="$build/demo"
render="$build/apps/render/vorna-render"
rate=48000

for tool in espeak-ng sox; do
    command -v "$tool" >/dev/null || { echo "demo: $tool is missing; run tools/setup.sh" >&2; exit 1; }
done
cmake --build "$build" --target vorna-render -j"$(nproc)" >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
started=$SECONDS

# ---------------------------------------------------------------------------
# Dry sources
espeak-ng -v en -s 140 -w "$work/speech.wav" "The plate remembers every word, and lets it go slowly."
# Stereo at 48 kHz, with a little silence before so the pre-delay is audible.
sox "$work/speech.wav" -r "$rate" -b 24 "$out/speech-dry.wav" remix 1 1 pad 0.25 0 gain -n -3

# One-shot drums, synthesised.
sox -n -r "$rate" -b 24 -c 1 "$work/kick.wav" synth 0.35 sine 150/45 fade q 0.002 0.35 0.3
sox -n -r "$rate" -b 24 -c 1 "$work/snare.wav" synth 0.18 pinknoise gain -6 highpass 400 fade q 0.001 0.18 0.16
sox -n -r "$rate" -b 24 -c 1 "$work/hat.wav" synth 0.05 whitenoise gain -10 highpass 7000 fade q 0.001 0.05 0.045

# Places one-shots on a 16-step grid at 120 BPM (a step is a 16th note, 0.125 s)
# and mixes them: mix_steps OUT NAME:STEP...
mix_steps() {
    local target="$1"; shift
    local inputs=() i=0
    for hit in "$@"; do
        local name="${hit%%:*}" step="${hit##*:}"
        sox "$work/$name.wav" "$work/hit$i.wav" pad "$(awk -v s="$step" 'BEGIN { print s * 0.125 }')" 0
        inputs+=(-v 0.5 "$work/hit$i.wav")
        i=$((i + 1))
    done
    # Two bars and a beat, so the last hit has room.
    sox -m "${inputs[@]}" -b 24 "$target" remix 1 1 pad 0 0.5 gain -n -3
    rm -f "$work"/hit*.wav
}

pattern=()
for bar in 0 16; do
    for step in 0 6 8 11; do pattern+=("kick:$((bar + step))"); done
    for step in 4 12; do pattern+=("snare:$((bar + step))"); done
    for step in 0 2 4 6 8 10 12 14; do pattern+=("hat:$((bar + step))"); done
done
mix_steps "$out/drums-dry.wav" "${pattern[@]}"

# The pattern's snare alone, as a snare track for the gate to follow.
snares=()
for step in 4 12 20 28; do snares+=("snare:$step"); done
mix_steps "$out/snare-dry.wav" "${snares[@]}"

# The side-chain key: a kick on every beat.
key=()
for step in 0 4 8 12 16 20 24 28; do key+=("kick:$step"); done
mix_steps "$out/kick-key.wav" "${key[@]}"

# ---------------------------------------------------------------------------
# Renders
echo "Rendering the VORNA demo into $out"
# Each a factory preset by name, as a user picks it in a host's preset menu.
"$render" "$out/speech-dry.wav" "$out/speech-vocal.wav" --preset "Lead Vocal Free"
"$render" "$out/speech-dry.wav" "$out/speech-vocal-ducked.wav" --preset "Lead Vocal"
"$render" "$out/snare-dry.wav" "$out/snare-gated.wav" --bpm 120 --preset "Gated Snare"
"$render" "$out/drums-dry.wav" "$out/drums-perc-ducked.wav" --bpm 120 --sidechain "$out/kick-key.wav" \
    --preset "Kick Ducked Plate"
"$render" --ir "$out/ir-vocal.png" --set voicing=VOCAL --set decay=2.8 --set predelay=40 --set tailMode=OFF
"$render" --ir "$out/ir-perc.png" --set voicing=PERC --set decay=1.2 --set predelay=0 --set tailMode=OFF

# ---------------------------------------------------------------------------
# Decay times: the plate alone (tail control off, fully wet, no pre-delay).
echo
echo "Measured decay time (T60, from the -5 to -35 dB fall of the energy-decay curve):"
printf '  %-7s %9s %10s %7s\n' voicing setting measured ratio
for voicing in VOCAL PERC; do
    for decay in 0.5 1 2.2 4 8; do
        line="$("$render" --ir "$work/table.png" --set voicing="$voicing" --set decay="$decay" --set predelay=0 --set tailMode=OFF)"
        measured="$(sed -n 's/.*decay time (T60) \([0-9.]*\) s.*/\1/p' <<<"$line")"
        printf '  %-7s %7s s %8s s %7.2f\n' "$voicing" "$decay" "$measured" "$(awk -v m="$measured" -v d="$decay" 'BEGIN { print m / d }')"
    done
done

# The factory presets' plates alone: tail control off, fully wet.
echo
echo "Factory presets, measured decay time (T60) of the plate with the tail control off:"
while IFS= read -r line; do
    name="$(sed 's/  .*//' <<<"$line")"
    measured="$("$render" --ir "$work/table.png" --preset "$name" --set tailMode=OFF --set mix=100 | sed -n 's/.*decay time (T60) \([0-9.]*\) s.*/\1/p')"
    printf '  %-20s %6s s\n' "$name" "${measured:-?}"
done < <("$render" --list-presets)

echo
echo "Demo files ($((SECONDS - started)) s):"
for f in speech-dry.wav speech-vocal.wav speech-vocal-ducked.wav drums-dry.wav snare-dry.wav kick-key.wav snare-gated.wav drums-perc-ducked.wav ir-vocal.png ir-perc.png; do
    printf '  %-24s %6s  %s\n' "$f" "$(du -h "$out/$f" | cut -f1)" "$out/$f"
done
