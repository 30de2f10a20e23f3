#!/usr/bin/env bash
# Fetches the JUCE 8 source package from Debian's trixie release with a private
# apt configuration (nothing on the machine's own apt set-up changes), unpacks it
# with Debian's patches applied and prints the tree's path. Re-runs reuse the tree.
set -euo pipefail

cache="${XDG_CACHE_HOME:-$HOME/.cache}/vorna"
log() { printf 'fetch-juce: %s\n' "$*" >&2; }

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

# Our own patches to the JUCE tree (third_party/juce/patches/*.patch, each
# saying why at its top), applied in name order. The tree records each patch it
# has in .vorna-patches, with the checksum of its changes (from its first
# "diff --git" line on: a reworded header changes nothing). A tree whose record
# is the start of our list gets the patches added since; any other tree (a
# patch changed or was removed, or a tree from before the record) is unpacked
# anew, because a patch cannot be told apart or taken back reliably once later
# ones have changed the same lines. A lock keeps two configures that start
# together from touching one tree at once.
patch_list() {
    local p
    for p in "$here"/patches/*.patch; do
        [ -f "$p" ] && printf '%s %s\n' "$(sed -n '/^diff --git /,$p' "$p" | sha256sum | cut -c1-64)" "$(basename "$p")"
    done
}

lock_patches() {
    mkdir -p "$cache"
    exec 9>"$cache/.juce-patches.lock"
    flock 9
}

# True when the tree's record is our list or the start of it.
record_is_current() {
    local record="$1/.vorna-patches"
    [ -f "$record" ] || return 1
    [ "$(patch_list | head -n "$(wc -l < "$record")")" = "$(cat "$record")" ]
}

apply_our_patches() {
    local tree="$1" record="$1/.vorna-patches" sum name
    touch "$record"
    while read -r sum name; do
        grep -qx "$sum $name" "$record" && continue
        log "applying $name"
        patch -d "$tree" -p1 --forward --no-backup-if-mismatch -s < "$here/patches/$name" >&2 \
            || { log "$name does not apply to $tree"; exit 1; }
        printf '%s %s\n' "$sum" "$name" >> "$record"
    done < <(patch_list)
}

lock_patches
existing=$(ls -d "$cache"/juce-8.* 2>/dev/null | sort -V | tail -n 1 || true)
if [ -n "$existing" ] && [ -f "$existing/.vorna-ready" ]; then
    if record_is_current "$existing"; then
        apply_our_patches "$existing"
        echo "$existing"
        exit 0
    fi
    log "$existing has other patches than third_party/juce/patches: unpacking it anew"
fi

# The archive's address comes from the machine's own Debian source.
# shellcheck source=tools/debian-mirror.sh
. "$here/../../tools/debian-mirror.sh"
mirror="$(debian_mirror)"
[ -n "$mirror" ] || { log "no Debian archive address found in /etc/apt"; exit 1; }

apt_root="$cache/apt"
mkdir -p "$apt_root/sources.list.d" "$apt_root/state/lists/partial" "$apt_root/cache/archives/partial" "$apt_root/download"
cat > "$apt_root/sources.list.d/trixie-src.sources" <<SRC
Types: deb-src
URIs: $mirror
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SRC
touch "$apt_root/state/status"

apt_opts=(
    -o "Dir::Etc::SourceList=/dev/null"
    -o "Dir::Etc::SourceParts=$apt_root/sources.list.d"
    -o "Dir::State=$apt_root/state"
    -o "Dir::State::status=$apt_root/state/status"
    -o "Dir::Cache=$apt_root/cache"
    -o "APT::Sandbox::User=$(id -un)"
    -o "Debug::NoLocking=1"
)

log "reading trixie source index from $mirror"
apt-get "${apt_opts[@]}" -q update >&2
cd "$apt_root/download"
rm -f juce_*
apt-get "${apt_opts[@]}" -q source --download-only juce >&2
dsc=$(ls juce_*.dsc | head -n 1)
version=$(awk '/^Version:/ {print $2; exit}' "$dsc")
upstream=${version#*:}
upstream=${upstream%%[+~-]*}
case "$upstream" in
    8.*) ;;
    *) log "trixie's juce is $version, not JUCE 8"; exit 1 ;;
esac

tree="$cache/juce-$upstream"
rm -rf "$tree"
dpkg-source --no-check -x "$dsc" "$tree" >&2

# Debian defines JucePlugin_LV2URI in the settings check, before the LV2 wrapper
# reads its generated defines; that clash breaks every LV2 build, so drop it.
macros="$tree/modules/juce_audio_plugin_client/detail/juce_CheckSettingMacros.h"
if grep -q 'JucePlugin_LV2URI' "$macros"; then
    python3 - "$macros" <<'PY'
import re, sys
path = sys.argv[1]
text = open(path).read()
# Remove every #ifndef/#if ... #endif block that defines JucePlugin_LV2URI.
pattern = re.compile(r'#\s*if[^\n]*\n(?:(?!#\s*endif)[^\n]*\n)*?[^\n]*#\s*define\s+JucePlugin_LV2URI[^\n]*\n(?:(?!#\s*endif)[^\n]*\n)*?#\s*endif[^\n]*\n')
new, count = pattern.subn('', text)
if count == 0:
    sys.exit("could not find the LV2 URI block in " + path)
open(path, 'w').write(new)
PY
fi

apply_our_patches "$tree"

touch "$tree/.vorna-ready"
echo "$tree"
