#!/usr/bin/env bash
# Prints docs/manual.html to "VORNA User Manual.pdf" with headless Chromium.
#
#   docs/manual-build.sh OUT.pdf VERSION [VORNA_RENDER] [FONT.woff2] [PAGE.html] [PRESET_ROWS.html]
#
# With VORNA_RENDER, the two voicings' impulse responses are drawn into the
# manual with their measured decay times; without it (or if it fails) the
# manual goes out without the pictures. FONT.woff2, when present, is the panel's
# typeface; otherwise the manual falls back to DejaVu Sans. PAGE.html, the built
# editor page, is photographed with its controls numbered (manual-panel.js).
# PRESET_ROWS.html, written by vorna-presets, fills the table of factory
# presets, each with the decay time VORNA_RENDER measures for it.
set -euo pipefail
shopt -u patsub_replacement 2>/dev/null || true   # an & in a substitution stays an &

out="$1"
version="$2"
render="${3:-}"
font="${4:-}"
page="${5:-}"
preset_rows="${6:-}"
source_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
stage="$(dirname "$out")/manual-stage"
chromium="${VORNA_CHROMIUM:-/usr/bin/chromium}"

rm -rf "$stage"
mkdir -p "$stage"
cp "$source_dir/manual.css" "$stage/"
if [ -n "$font" ] && [ -f "$font" ]; then
    cp "$font" "$stage/hanken-grotesk.woff2"
fi

# Draws one impulse response and prints its measured decay time in seconds.
draw_ir() {
    local picture="$1"; shift
    "$render" --ir "$stage/$picture" "$@" | sed -n 's/.*decay time (T60) \([0-9.]*\) s.*/\1/p'
}

html="$(sed "s|@VERSION@|$version|g" "$source_dir/manual.html")"
vocal_t60="" perc_t60=""
if [ -n "$render" ] && [ -x "$render" ]; then
    vocal_t60="$(draw_ir ir-vocal.png --set voicing=VOCAL --set decay=2.8 --set predelay=40 --set tailMode=OFF || true)"
    perc_t60="$(draw_ir ir-perc.png --set voicing=PERC --set decay=1.2 --set predelay=0 --set tailMode=OFF || true)"
fi
if [ -n "$vocal_t60" ] && [ -n "$perc_t60" ] && [ -s "$stage/ir-vocal.png" ] && [ -s "$stage/ir-perc.png" ]; then
    html="$(sed -e "s|@VOCAL_T60@|$vocal_t60|g" -e "s|@PERC_T60@|$perc_t60|g" <<<"$html")"
else
    echo "manual: no impulse-response pictures (vorna-render missing or failed)" >&2
    html="$(sed '/<!-- pictures -->/,/<!-- \/pictures -->/d' <<<"$html")"
fi

# The factory presets, each with its plate's measured decay time.
if [ -n "$preset_rows" ] && [ -s "$preset_rows" ]; then
    rows=""
    while IFS= read -r row; do
        name="$(sed -n 's/.*data-preset="\([^"]*\)".*/\1/p' <<<"$row" | sed 's/&amp;/\&/g')"
        t60=""
        if [ -n "$render" ] && [ -x "$render" ] && [ -n "$name" ]; then
            t60="$(draw_ir preset-ir.png --preset "$name" --set tailMode=OFF --set mix=100 || true)"
        fi
        rows+="${row//@T60@/${t60:+$t60 s}}"$'\n'
    done <"$preset_rows"
    rm -f "$stage/preset-ir.png"
    html="${html//@PRESET_ROWS@/$rows}"
else
    echo "manual: no table of presets (vorna-presets' rows missing)" >&2
    html="$(sed '/<!-- presets -->/,/<!-- \/presets -->/d' <<<"$html")"
fi

# The panel, photographed as the editor shows it, its controls numbered.
profile="$(mktemp -d)"
trap 'rm -rf "$profile"' EXIT
if [ -n "$page" ] && grep -q "pl-root" "$page" 2>/dev/null; then   # not the stand-in page of a build without Node.js
    cp "$source_dir/manual-panel.js" "$stage/"
    sed 's|</body>|<script src="manual-panel.js"></script></body>|' "$page" >"$stage/panel-page.html"
    timeout 120 "$chromium" --headless --no-sandbox --disable-gpu --hide-scrollbars --disable-background-networking \
        --disable-component-update --disable-sync --no-first-run --user-data-dir="$profile" \
        --window-size=1072,720 --virtual-time-budget=5000 --screenshot="$stage/panel.png" \
        "file://${stage// /%20}/panel-page.html" >"$stage/panel.log" 2>&1 || true
fi
if [ ! -s "$stage/panel.png" ]; then
    echo "manual: no picture of the panel (the built page missing or Chromium failed)" >&2
    html="$(sed '/<!-- panel -->/,/<!-- \/panel -->/d' <<<"$html")"
fi
printf '%s\n' "$html" >"$stage/manual.html"

# A fresh profile each time (made above), so no state of an earlier run or of the
# user's own browser reaches the pictures or the print.
log="$stage/chromium.log"
partial="$stage/manual.pdf"
timeout 300 "$chromium" --headless --no-sandbox --disable-gpu --disable-background-networking \
    --disable-component-update --disable-sync --no-first-run --user-data-dir="$profile" \
    --no-pdf-header-footer --print-to-pdf="$partial" "file://${stage// /%20}/manual.html" >"$log" 2>&1 || {
    cat "$log" >&2
    echo "manual: Chromium failed to print $stage/manual.html" >&2
    exit 1
}
if [ ! -s "$partial" ]; then
    cat "$log" >&2
    echo "manual: Chromium wrote no PDF" >&2
    exit 1
fi
mv "$partial" "$out"
