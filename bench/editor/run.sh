#!/usr/bin/env bash
# The editor benchmark: opens and closes the editor of the built VST3 and LV2 in
# a JUCE-based host under Xvfb, CYCLES times each, and prints per stage the
# median, 95th percentile and maximum in milliseconds:
#   create  the host's message thread inside creating and showing the editor
#   window  from then until the web view's window is embedded
#   page    from then until the panel is painted
#   close   the message thread inside closing and deleting the editor
#   unload  deleting the plug-in instance (and, for comparison, without an editor)
#   stall   the longest the message thread could not run while the editor was open
# and the idle CPU of an open editor, summed over the host, the web view's helper
# and WebKit's processes, in percent of one core, less what the same host costs
# with the plug-in loaded and no editor open (the editor's share), and the
# proportional memory of the helper and WebKit's processes.
#
#   bench/editor/run.sh EDITOR_HOST PLUGIN_DIR [CYCLES] [IDLE_SECONDS]
# (make bench-editor passes the built host and the folder holding VST3/ and LV2/)
set -euo pipefail

# What an open editor should cost at most: the longest hold of the host's
# message thread (ms, median over the cycles), idle CPU (% of one core, the
# editor's share) and the memory of its processes besides the host (MB).
aim_stall_ms=16
aim_idle_cpu=2
aim_memory_mb=150

usage="usage: bench/editor/run.sh <editor host> <plug-in folder> [cycles] [idle seconds]"
host="$(realpath "${1:?$usage}")"
plugins="$(realpath "${2:?$usage}")" # the LV2 host takes the bundle's path as a file URI
cycles="${3:-20}"
idle="${4:-10}"
[ -x "$host" ] || { echo "no $host: build the project first" >&2; exit 1; }

# A private home, so nothing the editor leaves behind lands in the user's.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# JUCE's LV2 host first takes the bundle's path for a plug-in URI and says it is
# not one; it then finds the plug-in by its bundle.
run() {
    HOME="$home" xvfb-run -a -s "-screen 0 1280x800x24" "$host" cycles "$@" 2> >(grep -v "^error: attempt to map invalid URI" >&2)
}

# Median, 95th percentile and maximum of one column ("-" values skipped).
summarise() {
    local stage="$1"
    awk -v stage="$stage" '
        /^cycle / { for (i = 1; i < NF; ++i) if ($i == stage && $(i + 1) != "-") v[n++] = $(i + 1) }
        END {
            if (n == 0) { printf "%-14s %9s\n", stage, "-"; exit }
            asort_n(v, n)
            p95 = v[int(0.95 * (n - 1) + 0.5)]
            med = (n % 2) ? v[int(n / 2)] : (v[n / 2 - 1] + v[n / 2]) / 2
            printf "%-14s %9.1f %9.1f %9.1f   (n=%d)\n", stage, med, p95, v[n - 1], n
        }
        function asort_n(a, n,   i, j, t) {
            for (i = 1; i < n; ++i) for (j = i; j > 0 && a[j - 1] > a[j]; --j) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
        }'
}

for format in VST3 LV2; do
    bundle="$plugins/$format/VORNA.$( [ "$format" = VST3 ] && echo vst3 || echo lv2 )"
    echo "== $format editor, $cycles open/close cycles =="
    lines="$(run "$format" "$bundle" --cycles "$cycles" --until page)"
    baseline="$(run "$format" "$bundle" --cycles "$cycles" --no-editor)"
    printf "%-14s %9s %9s %9s\n" "stage (ms)" median p95 max
    for stage in create window page close unload stall; do
        summarise "$stage" <<<"$lines"
    done
    summarise unload <<<"$baseline" | sed 's/^unload        /unload, no ed./'
    echo "(aim: a median stall of at most $aim_stall_ms ms)"
    if [ "$idle" -gt 0 ]; then
        field() { awk -v name="$1" '/^cycle / { for (i = 1; i < NF; ++i) if ($i == name) print $(i + 1) }'; }
        open_line="$(run "$format" "$bundle" --until page --idle-seconds "$idle")"
        host_line="$(run "$format" "$bundle" --no-editor --idle-seconds "$idle")"
        open_cpu="$(field cpu <<<"$open_line")"
        host_cpu="$(field cpu <<<"$host_line")"
        share="$(awk -v a="$open_cpu" -v b="$host_cpu" 'BEGIN { printf "%.1f", a - b }')"
        echo "idle CPU over ${idle} s, % of one core: $open_cpu with the editor open, $host_cpu with the plug-in loaded and no editor;"
        echo "  the editor's share $share (aim: at most $aim_idle_cpu)"
        echo "memory of an open editor's processes besides the host: $(field memory <<<"$open_line") MB (proportional; aim: at most $aim_memory_mb MB)"
    fi
    echo
done
