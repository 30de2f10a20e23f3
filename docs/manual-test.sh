#!/usr/bin/env bash
# Reads the built manual back: it is a PDF with pages, it names every control
# the panel shows (label, option and button text, taken from the page's own
# source so a renamed control is noticed), and it carries the impulse-response
# pictures when the renderer was built, and names every factory preset of the
# table when one is given.
#
#   docs/manual-test.sh MANUAL.pdf PAGE_SRC_DIR pictures|no-pictures [PRESETS.json]
set -euo pipefail

pdf="$1"
page_src="$2"
pictures="$3"
presets="${4:-}"
fail() { echo "manual-test: $*" >&2; exit 1; }

[ -s "$pdf" ] || fail "no manual at $pdf"
pages="$(pdfinfo "$pdf" | awk '/^Pages:/ { print $2 }')"
[ "${pages:-0}" -ge 1 ] || fail "the manual has no pages"

# One line of text; a word broken at its hyphen across two lines is joined again.
text="$(pdftotext -enc UTF-8 "$pdf" - | tr '\n\f' '  ' | sed 's/- /-/g')"

names="$(
    # Knob labels (PRE-DELAY, DECAY, … MIX) from the knob table.
    grep -o "label: '[^']*'" "$page_src/derive.js" | cut -d"'" -f2
    # Selector, switch and footer labels written into the panel.
    grep -o 'className="label[^"]*">[^<]*<' "$page_src/components/App.jsx" | sed 's/.*>\(.*\)</\1/'
    # Selector options, from the table of the plug-in's facts the page imports.
    sed -n 's/^ *"\(voicing\|tailMode\|scSource\)": { "choices": \[\([^]]*\)\].*/\2/p' "$page_src/plugin-table.json" | grep -o '"[^"]*"' | tr -d '"'
    # The SKIN button's two texts.
    grep '^export const skinText' "$page_src/derive.js" | grep -o "'[A-Z]*'" | tr -d "'"
)"
[ "$(wc -l <<<"$names")" -ge 20 ] || fail "could not read the panel's control names from $page_src"

missing=()
while read -r name; do
    grep -qwF -- "$name" <<<"$text" || missing+=("$name")
done <<<"$(sort -u <<<"$names")"
[ "${#missing[@]}" -eq 0 ] || fail "the manual never names: ${missing[*]}"

if [ "$pictures" = pictures ]; then
    images="$(pdfimages -list "$pdf" | awk 'NR > 2' | wc -l)"
    [ "$images" -ge 2 ] || fail "the impulse-response pictures are missing"
fi
if [ -n "$presets" ]; then
    # Compared without white space: a name may wrap in its table cell.
    squeezed="$(tr -d ' ' <<<"$text")"
    missing=()
    while IFS= read -r name; do
        grep -qF -- "$(tr -d ' ' <<<"$name")" <<<"$squeezed" || missing+=("$name")
    done < <(sed -n 's/^ *"name": "\([^"]*\)",*$/\1/p' "$presets")
    [ "${#missing[@]}" -eq 0 ] || fail "the manual never names the presets: ${missing[*]}"
fi
echo "manual-test: $pages pages, names every control: $(sort -u <<<"$names" | tr '\n' ' ')"
