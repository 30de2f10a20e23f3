#!/usr/bin/env bash
# VORNA's LV2 in the small hosts people run it in besides DAWs: ffmpeg's lv2
# filter, lv2file, GStreamer's LV2 elements and Audacity (headless under Xvfb,
# driven through its mod-script-pipe: audacity.py). Each renders the same clip
# through VORNA with the same settings away from the defaults, and its render
# must equal vorna-render's of the same clip and settings sample for sample
# (audio.py says why that can be asked of every host, and draws the clip); the
# peak and residual difference and the tail's level are printed for each. JUCE's
# LV2 wrapper refused every one of them until it learnt to do without the
# options and block-length features they lack (third_party/juce/patches/0058).
#
#     tests/smallhosts/run.sh      # or: make host-test (installs the hosts when missing)
#
# GStreamer's LV2 bridge makes an element only of a plug-in with one audio input
# and one output (a port group counting as one), and VORNA has a side-chain input
# besides its main one: that refusal is reported, not failed; a refusal for any
# other reason fails.
#
# Environment: VORNA_PLUGIN_DIR (the build's plug-in folder, holding LV2/),
# VORNA_RENDER (the built vorna-render) and HOST_WORK (clip, renders and logs),
# all set by make host-test; HOST_PROGRAMS (default "ffmpeg lv2file gstreamer
# audacity"). HOST_PLUGIN=standin puts a Debian LV2 in VORNA's place (x42's
# stereo compressor, rendered for reference by lilv's lv2apply): for working on
# this harness without a build of VORNA.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
work="$(realpath -m "${HOST_WORK:?set HOST_WORK to a folder for renders and logs (make host-test does)}")" # lilv takes only absolute paths
programs="${HOST_PROGRAMS:-ffmpeg lv2file gstreamer audacity}"
plugin="${HOST_PLUGIN:-vorna}"

packages=(ffmpeg lv2file gstreamer1.0-tools gstreamer1.0-plugins-bad audacity lilv-utils xvfb x11-utils imagemagick python3)
[ "$plugin" = standin ] && packages+=(x42-plugins)
"$root/tools/apt-install.sh" "${packages[@]}" || exit 1

rm -rf "$work"
mkdir -p "$work"

# What is played, with which settings, and what it must sound like. Settings
# are LV2 port symbols; VORNA's are its parameter ids, which vorna-render takes.
case "$plugin" in
    vorna)
        plugins="${VORNA_PLUGIN_DIR:?set VORNA_PLUGIN_DIR to the built plug-ins (make host-test does)}"
        render="${VORNA_RENDER:?set VORNA_RENDER to the built vorna-render (make host-test does)}"
        lv2="$plugins/LV2"
        uri="urn:keldmare:vorna"
        settings=(decay=3.5 mix=40 voicing=1)
        for needed in "$lv2/VORNA.lv2/manifest.ttl" "$render"; do
            [ -e "$needed" ] || { echo "no $needed: build it first (make host-test does)" >&2; exit 1; }
        done
        # Its own length, no tail added: the clip ends in three seconds of silence.
        reference() {
            local in="$1" out="$2" sets=() setting
            shift 2
            for setting in "$@"; do sets+=(--set "$setting"); done
            "$render" "$in" "$out" --tail 0 "${sets[@]}" >/dev/null
        }
        ;;
    standin)
        lv2="$work/lv2"
        mkdir -p "$lv2" && ln -s /usr/lib/lv2/darc.lv2 "$lv2/"
        uri="http://gareus.org/oss/lv2/darc#stereo"
        settings=(threshold=-20 Ratio=0.5) # its make-up gain keeps the clip below full scale here
        reference() {
            local in="$1" out="$2" controls=() setting
            shift 2
            for setting in "$@"; do controls+=(-c "${setting%%=*}" "${setting#*=}"); done
            LV2_PATH="$lv2" lv2apply -i "$in" -o "$out" "${controls[@]}" "$uri"
        }
        ;;
    *) echo "HOST_PLUGIN is vorna or standin, not '$plugin'" >&2; exit 2 ;;
esac
export LV2_PATH="$lv2" # every host here finds only this folder's plug-ins (Audacity adds the system's)

clip="$work/clip.wav"
python3 "$here/audio.py" clip "$clip" || exit 1
if ! reference "$clip" "$work/reference.wav" "${settings[@]}" || ! reference "$clip" "$work/reference-defaults.wav"; then
    echo "the reference render failed" >&2
    exit 1
fi
echo "$uri with ${settings[*]} over $clip; reference: $work/reference.wav"

# The plug-in's audio input port symbols, in port order (the main input's come first).
audioInputs() {
    lv2info "$uri" | awk '/^\tPort [0-9]+:/ { audio = 0; input = 0 }
        /lv2core#AudioPort/ { audio = 1 } /lv2core#InputPort/ { input = 1 }
        /^\t\tSymbol:/ && audio && input { print $2 }'
}

# ffmpeg feeds every audio input port the stereo clip upmixed to as many
# channels, which leaves the side-chain's ports silent.
runFfmpeg() {
    local controls escaped
    controls="$(IFS='|'; echo "${settings[*]}")"
    escaped="${uri//:/\\\\:}" # a ':' inside a filter option, escaped once more for the filter graph
    echo "ffmpeg $(ffmpeg -version | awk 'NR == 1 { print $3 }'): -af lv2=p=$escaped:c=$controls"
    ffmpeg -nostdin -hide_banner -loglevel error -y -i "$clip" -af "lv2=p=$escaped:c=$controls" -c:a pcm_f32le "$1"
}

runLv2file() {
    local inputs parameters=() setting
    mapfile -t inputs < <(audioInputs)
    for setting in "${settings[@]}"; do parameters+=(-p "${setting%%=*}:${setting#*=}"); done
    # lv2file takes a port per file channel only when the counts agree; VORNA's
    # side-chain ports stay unconnected. Without --ignore-clipping it clamps the
    # output to full scale, as its users hear it: the clip's render stays below.
    echo "lv2file $(dpkg-query -W -f='${Version}' lv2file): -c 1:${inputs[0]} -c 2:${inputs[1]} ${parameters[*]}"
    lv2file -i "$clip" -o "$1" -c "1:${inputs[0]}" -c "2:${inputs[1]}" "${parameters[@]}" "$uri"
}

runGstreamer() {
    local out="$1" element reason
    # GStreamer's element name: the URI without its scheme, every character but
    # letters, digits, '-' and '+' made a '-'.
    element="$(sed -e 's|^[a-z]*://||' -e 's/[^A-Za-z0-9+-]/-/g' <<<"$uri")"
    # A registry of the run's own, so the scan sees LV2_PATH as it is now, and
    # in this process, so its lv2 debug lines (why a plug-in was left out) show.
    local gst=(env GST_REGISTRY="$work/gstreamer/registry.bin" GST_REGISTRY_FORK=no)
    mkdir -p "$work/gstreamer"
    echo "GStreamer $(dpkg-query -W -f='${Version}' gstreamer1.0-plugins-bad): element $element"
    if ! "${gst[@]}" GST_DEBUG=lv2:3 GST_DEBUG_NO_COLOR=1 gst-inspect-1.0 "$element" >"$work/gstreamer/inspect.log" 2>&1; then
        # The scan's first word on the plug-in (by its URI or its element name) says why.
        reason="$(grep 'FIXME' "$work/gstreamer/inspect.log" | grep -m1 -F -e "$uri" -e "$element" | sed 's/.*:[0-9]*:[a-z0-9_]*: //')"
        case "$reason" in
            *"is not a GstAudioFilter"*)
                echo "NOTE GStreamer makes no element of it: \"$reason\":" \
                    "its LV2 bridge takes one audio input and one output, a port group counting as one"
                return 2 ;;
            "") echo "FAIL GStreamer makes an element of it: no element $element and no reason given (log: $work/gstreamer/inspect.log)" ;;
            *) echo "FAIL GStreamer makes an element of it: \"$reason\"" ;;
        esac
        return 1
    fi
    echo "PASS GStreamer makes an element of it"
    # Its properties are the port symbols.
    "${gst[@]}" gst-launch-1.0 -q filesrc location="$clip" ! wavparse ! audioconvert ! "$element" "${settings[@]}" \
        ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location="$out"
}

runAudacity() {
    python3 "$here/audacity.py" "$work/audacity" "$lv2" "$uri" "$clip" "$1" "${settings[@]}"
}

failed=() refused=()
for program in $programs; do
    echo
    echo "== $program =="
    out="$work/$program.wav"
    case "$program" in
        ffmpeg) runFfmpeg "$out" ;;
        lv2file) runLv2file "$out" ;;
        gstreamer) runGstreamer "$out" ;;
        audacity) runAudacity "$out" ;;
        *) echo "unknown program '$program' (HOST_PROGRAMS: ffmpeg lv2file gstreamer audacity)"; false ;;
    esac
    rc=$?
    if [ "$rc" -eq 2 ] && [ "$program" = gstreamer ]; then
        refused+=("$program")
        continue
    fi
    if [ "$rc" -ne 0 ] || [ ! -s "$out" ]; then
        echo "FAIL $program renders the clip (exit status $rc)"
        failed+=("$program")
        continue
    fi
    python3 "$here/audio.py" compare "$program's render equals the reference" "$work/reference.wav" "$out" "$work/reference-defaults.wav" \
        || failed+=("$program")
done

echo
refusals="${refused[*]:+; refused by ${refused[*]} (above)}"
if [ ${#failed[@]} -eq 0 ]; then
    echo "host-test: every check passed for $uri$refusals (renders and logs in $work)"
    exit 0
fi
echo "host-test: checks failed for: ${failed[*]}$refusals (renders and logs in $work)"
exit 1
