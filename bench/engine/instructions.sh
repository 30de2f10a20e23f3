#!/usr/bin/env bash
# Instructions per stereo frame of pushParams + renderBlock at 48 kHz, from callgrind.
# Usage: bench/engine/instructions.sh BUILD_DIR [steady|crossfade|off|duck|gate|silence] [blockSize]
# crossfade: the blocks in which the voicing switches (a quarter second apart); FADE_BLOCK=k
# measures the k-th block after each of those instead (the 60 ms fade spans blocks 0 to 5 at 512).
# silence: ten minutes after the music stopped (DECAY=seconds sets the decay), and
# how long the engine took to fall asleep.
set -euo pipefail
build="${1:?build directory}"; what="${2:-steady}"; block="${3:-512}"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
report="$(valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='*measuredBlocks*' \
    "$build/bench/engine/vorna_engine_frames" "$what" "$block" 2>/dev/null)"
frames="$(awk '/^frames/ { print $2 }' <<<"$report")"
grep '^asleep\|^every\|^never' <<<"$report" || true
total="$(callgrind_annotate "$out/cg" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1 }')"
awk -v t="$total" -v f="$frames" -v w="$what" -v b="$block" 'BEGIN { printf "%s, block %d: %.1f instructions per stereo frame\n", w, b, t / f }'
