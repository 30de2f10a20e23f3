#!/usr/bin/env bash
# Installs the package in a fresh Debian of its release and checks it as a user
# would:
#   packaging/package-test.sh RELEASE DEB EDITOR_HOST
# (RELEASE: bookworm or trixie; EDITOR_HOST: the JUCE test host built on that
# release, vorna_editor_host)
# apt-get takes the dependencies from Debian; the plug-ins are found where hosts
# look, vorna-render renders, the editor shows its page with only the run-time
# libraries present, the desktop entry validates, the help button's manual is
# there; then a purge leaves none of the package's files behind. Needs root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# shellcheck source=tools/debian-chroot.sh
. "$here/../tools/debian-chroot.sh"
[ "$#" -eq 3 ] || { sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
release="$1"
number="$(release_number "$release")" || exit 2
deb="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
editor_host="$3"
[ -f "$deb" ] || { echo "package-test: no $deb (make package RELEASE=$release builds it)" >&2; exit 2; }
[ -x "$editor_host" ] || { echo "package-test: no $editor_host (make package RELEASE=$release builds it)" >&2; exit 2; }
[ "$(id -u)" -eq 0 ] || { echo "package-test: needs root (debootstrap and chroot)" >&2; exit 2; }

dir="${XDG_CACHE_HOME:-$HOME/.cache}/vorna/package-test"
base="$dir/$release" root="$dir/root-$release"
mkdir -p "$dir"
[ -d "$base" ] || {
    echo "package-test: debootstrapping Debian $number ($release) into $base" >&2
    make_debian_root "$base" "$release" ca-certificates
}
unmount_root "$root" 2>/dev/null || true
rm -rf "$root"
cp -a "$base" "$root"
trap 'end_own_group; unmount_root "$root"' EXIT
mount_root "$root"

failures=0
step() { printf '\n== %s\n' "$*"; }
check() { # check "what" command...
    local what="$1"
    shift
    if "$@"; then echo "ok    $what"; else echo "FAIL  $what"; failures=$((failures + 1)); fi
}
in_root() { chroot "$root" env -i HOME=/root LANG=C.UTF-8 PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"; }
apt_in_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -q -y "$@" >> "$dir/apt.log" 2>&1; }
: > "$dir/apt.log"

step "install $(basename "$deb")"
cp "$deb" "$root/tmp/"
apt_in_root update
check "apt-get install ./$(basename "$deb") takes every dependency from Debian" \
    apt_in_root install "./tmp/$(basename "$deb")" --no-install-recommends
in_root dpkg -L vorna | sort > "$dir/files.txt"

step "the shipped binaries find every library they link"
missing_libs() {
    local f
    for f in /usr/bin/vorna /usr/bin/vorna-render /usr/lib/vst3/VORNA.vst3/Contents/x86_64-linux/VORNA.so /usr/lib/lv2/VORNA.lv2/libVORNA.so; do
        in_root ldd "$f" | grep 'not found' && return 1
    done
    return 0
}
check "no library is missing" missing_libs

step "vorna-render"
sox -n -r 48000 -c 2 -b 24 "$root/tmp/in.wav" synth 0.5 pinknoise fade 0 0.5 0.05 gain -12 2>/dev/null
check "renders a file" in_root vorna-render /tmp/in.wav /tmp/out.wav --set voicing=PERC --set decay=1
check "draws an impulse response" in_root vorna-render --ir /tmp/ir.png --set decay=2
check "man vorna-render" test -s "$root/usr/share/man/man1/vorna-render.1.gz"

step "the help button's manual"
check "/opt/Application Support/KELDMARE/Documentation/VORNA User Manual.pdf" \
    test -s "$root/opt/Application Support/KELDMARE/Documentation/VORNA User Manual.pdf"

# Checking tools come after the package's own dependencies have been tried alone.
step "hosts and desktops"
apt_in_root install --no-install-recommends lilv-utils desktop-file-utils xvfb xauth procps
check "lv2ls lists urn:keldmare:vorna (default LV2 path)" in_root sh -c 'lv2ls | grep -qx urn:keldmare:vorna'
check "lv2info lists the factory presets" in_root sh -c 'lv2info urn:keldmare:vorna | grep -q "Gated Snare"'
check "VST3 factory presets in /usr/share/vst3/presets/KELDMARE/VORNA" \
    sh -c 'ls "$1"/usr/share/vst3/presets/KELDMARE/VORNA/*.vstpreset | grep -q "Gated Snare.vstpreset"' sh "$root"
check "desktop entry validates" in_root desktop-file-validate /usr/share/applications/vorna.desktop
check "icons in hicolor" test -s "$root/usr/share/icons/hicolor/256x256/apps/vorna.png" -a -s "$root/usr/share/icons/hicolor/scalable/apps/vorna.svg"
install -m 755 "$editor_host" "$root/usr/local/bin/"
check "a VST3 host's scan of the default folders loads VORNA" \
    in_root sh -c 'xvfb-run -a vorna_editor_host --scan VST3 | grep -q "^found VORNA /usr/lib/vst3/VORNA.vst3"'

# The editor's page runs in WebKit's own processes: with only the run-time
# libraries installed, they must start. The host, its Xvfb and WebKit's
# processes run in a process group of their own, ended afterwards: the chroot
# shares the machine's processes, so nothing is ended by name.
editor_shows_page() {
    setsid chroot "$root" env -i HOME=/root LANG=C.UTF-8 PATH=/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        xvfb-run -a vorna_editor_host VST3 /usr/lib/vst3/VORNA.vst3 > "$root/tmp/editor.out" 2>&1 &
    own_group_pid=$!
    local status=1
    for _ in $(seq 1 60); do
        if pgrep -g "$own_group_pid" -f WebKitWebProcess >/dev/null && grep -q "editor open" "$root/tmp/editor.out"; then
            status=0
            break
        fi
        sleep 1
    done
    [ "$status" -eq 0 ] || cat "$root/tmp/editor.out"
    end_own_group
    return $status
}
check "the editor opens and WebKit starts its page" editor_shows_page

step "purge"
check "apt-get purge vorna" apt_in_root purge vorna
left_behind() {
    local path left=0
    while IFS= read -r path; do
        [ -f "$root$path" ] || [ -L "$root$path" ] || continue
        echo "left behind: $path"
        left=1
    done < "$dir/files.txt"
    for path in /usr/lib/vst3/VORNA.vst3 /usr/lib/lv2/VORNA.lv2 /usr/share/vst3/presets/KELDMARE /usr/share/doc/vorna "/opt/Application Support/KELDMARE"; do
        [ -e "$root$path" ] && { echo "left behind: $path"; left=1; }
    done
    return $left
}
check "none of the package's files are left" left_behind

echo
[ "$failures" -eq 0 ] && echo "package-test: all checks passed" || echo "package-test: $failures check(s) failed (apt log: $dir/apt.log)"
exit $((failures > 0))
