#!/usr/bin/env bash
# VORNA's LV2 and VST3 in a real DAW: the release's own Ardour (7 on Debian 12,
# 8 on Debian 13), headless (ardour7-lua or ardour8-lua,
# Dummy backend), driven by tests/daw/session.lua. For each format it creates a
# session, sets parameters, keys DUCK through Ardour's own side-chain, exports,
# saves, reloads and exports again, then reopens the session once more and
# quits; and checks the exported audio, the ducking, the values Ardour shows
# and that Ardour exits cleanly.
#
#     tests/daw/run.sh            # or: make daw-test (installs Ardour when missing)
#
# Ardour 7.3 on its own dies by a signal in about one run in three that
# exports, with no plug-in loaded at all: the heap is corrupted during or after
# the export and the crash lands later, in save_state or in Ardour's teardown;
# runs that do not export have not crashed. So the same session is first run
# without VORNA as a control; an export run that dies by a signal is tried again
# (up to DAW_TRIES times), each crash reported with the step it followed,
# whether its exports were complete and, from a core dump when there is one,
# the crashing thread's frames (never tried again when VORNA is among them);
# and the exit that belongs to VORNA is taken from the run that reopens the
# saved session without exporting, never retried.
#
# Environment: VORNA_PLUGIN_DIR (the build's plug-in folder, holding LV2/ and
# VST3/) and DAW_WORK (sessions, exports and logs), both set by make daw-test;
# DAW_FORMATS (default "lv2 vst3"), DAW_TRIES (default 6).
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
plugins="${VORNA_PLUGIN_DIR:?set VORNA_PLUGIN_DIR to the built plug-ins (make daw-test does)}"
work="${DAW_WORK:?set DAW_WORK to a folder for sessions and logs (make daw-test does)}"
formats="${DAW_FORMATS:-lv2 vst3}"
tries="${DAW_TRIES:-6}"

# Debian's ardour package brings ardourN-lua, the Dummy backend and, through
# ardour-data, the ACE Noise generator; N is the release's Ardour major version.
ardourMajor() { ls -d /usr/lib/ardour[0-9]* 2>/dev/null | sed 's|.*/ardour||' | sort -n | tail -n 1; }
[ -n "$(ardourMajor)" ] || "$root/tools/apt-install.sh" ardour || exit 1
ardour="ardour$(ardourMajor)"
lua="$ardour-lua"
libs="/usr/lib/$ardour"
echo "Ardour $(dpkg-query -W -f='${Version}' ardour 2>/dev/null) ($lua)"
for bundle in "$plugins/LV2/VORNA.lv2/manifest.ttl" "$plugins/VST3/VORNA.vst3"; do
    if [ ! -e "$bundle" ]; then
        echo "no $bundle: build the plug-ins first (make plugins) or set VORNA_PLUGIN_DIR" >&2
        exit 1
    fi
done

# Ardour's own configuration, caches and plug-in paths, private to this run:
# only the built bundles, never an installed VORNA.
rm -rf "$work"
mkdir -p "$work/config/$ardour/export" "$work/cache"
cp "$here"/export/daw-test.format "$here"/export/daw-test.preset "$work/config/$ardour/export/"
cat > "$work/config/$ardour/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="plugin-path-vst3" value="$plugins/VST3"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
</Ardour>
EOF
export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
# The VST3's factory presets where Ardour looks for them, in a home of the run's
# own (the LV2 bundle carries its presets).
vst3Presets="${VORNA_VST3_PRESETS:-$plugins/../../../presets/files/vst3/KELDMARE/VORNA}"
mkdir -p "$work/home/.vst3/presets/KELDMARE/VORNA"
cp -R "$vst3Presets"/. "$work/home/.vst3/presets/KELDMARE/VORNA/" || exit 1
export HOME="$work/home"
export LV2_PATH="$plugins/LV2"
# ardourN-lua only reads Ardour's VST3 cache; the GUI fills it by running
# Ardour's scanner on a new bundle, so this does the same.
if ! LD_LIBRARY_PATH="$libs" "$libs/ardour-vst3-scanner" -f -q "$plugins/VST3/VORNA.vst3"; then
    echo "Ardour's VST3 scanner rejects $plugins/VST3/VORNA.vst3" >&2
    exit 1
fi

failed=()

# The crashing thread's frames from a core dump, when gdb and a core are there.
# A heap corrupted earlier crashes wherever the next allocation happens, so the
# frames say where it landed, not always who did it: that is what the control
# session and the run without an export are for.
crashStack() {
    local core
    core="$(ls "$1"/core* 2>/dev/null | head -1)"
    [ -n "$core" ] && command -v gdb >/dev/null || return 0
    local frames
    frames="$(gdb -q -batch -ex 'bt 12' $libs/luasession "$core" 2>/dev/null | grep '^#' | awk '!seen[$1]++')"
    sed 's/^/        /' <<<"$frames" | cut -c1-160
    rm -f "$1"/core*
    if grep -q -i vorna <<<"$frames"; then
        echo "      VORNA is on the crashing thread's stack: not tried again"
        return 1
    fi
    echo "      VORNA is not on the crashing thread's stack"
}

# Runs one phase of session.lua for a format and prints its checks. Phases that
# export are tried again after a crash; a strict phase never is.
runPhase() {
    local format="$1" phase="$2" strict="$3"
    local dir="$work/$format" log rc try signal
    for ((try = 1; try <= tries; try++)); do
        log="$dir/$phase.$try.log"
        mkdir -p "$dir"
        if [ "$phase" = create ]; then
            rm -rf "$dir/session" "$dir/export"
        fi
        # In a folder of its own, so a core dump (if the machine writes them
        # there) can be read below.
        mkdir -p "$dir/cores" && rm -f "$dir"/cores/core*
        (cd "$dir/cores" && ulimit -c unlimited 2>/dev/null
         timeout 600 "$lua" "$here/session.lua" "$phase" "$format" "$dir" "$root/presets/factory.json" >"$log" 2>&1) 2>/dev/null
        rc=$?
        if [ "$rc" -le 128 ]; then
            break
        fi
        signal="$(kill -l $((rc - 128)) 2>/dev/null || echo $((rc - 128)))"
        echo "CRASH Ardour died by SIG$signal in '$phase', try $try of $tries, after: $(grep '^STEP\|^PASS\|^FAIL' "$log" | tail -1)"
        if grep -q '^PASS export .* complete' "$log"; then
            echo "      exports complete before the crash: $(grep '^PASS export .* complete' "$log" | awk '{print $3}' | tr '\n' ' ')"
        fi
        crashStack "$dir/cores" || break
        [ "$strict" = strict ] && break
    done
    grep '^PASS\|^FAIL\|^NOTE\|^LEVEL\|^SIDECHAIN' "$log" | sed 's/^/  /'
    grep -q '^FAIL' "$log" && failed+=("$format")
    if [ "$rc" -eq 0 ] && grep -q '^STEP script done' "$log"; then
        echo "  PASS Ardour exits cleanly after '$phase'$([ "$try" -gt 1 ] && echo " (on try $try)")"
    else
        local why="exit status $rc"
        [ "$rc" -eq 124 ] && why="no exit within 600 s"
        [ "$rc" -gt 128 ] && why="died by SIG$signal"
        echo "  FAIL Ardour exits cleanly after '$phase': $why; log: $log"
        grep -v '^STEP\|^PASS\|^FAIL\|^NOTE\|^VALUE\|^LEVEL' "$log" | tail -5 | sed 's/^/       /'
        failed+=("$format")
    fi
}

for format in none $formats; do
    case "$format" in
        none) echo "== Ardour alone: the same session without VORNA (control) ==" ;;
        *) echo "== VORNA ${format^^} ==" ;;
    esac
    runPhase "$format" create retry
    if ! grep -q '^PASS Ardour saves the session' "$work/$format"/create.*.log; then
        echo "  (no saved session: reload and reopen not run)"
        failed+=("$format")
        continue
    fi
    runPhase "$format" reload retry
    runPhase "$format" reopen strict
done

echo
if [ ${#failed[@]} -eq 0 ]; then
    echo "daw-test: every check passed for: $formats (sessions, exports and logs in $work)"
    exit 0
fi
echo "daw-test: checks failed for: $(printf '%s\n' "${failed[@]}" | sort -u | tr '\n' ' ')(sessions, exports and logs in $work)"
exit 1
