#!/usr/bin/env bash
# Builds vorna_<VERSION>-1~deb<N>u1_amd64.deb for the Debian release this machine
# runs (N: 12 for bookworm, 13 for trixie) from a release build directory and
# prints its path:  tools/package.sh [BUILD_DIR] [OUT_DIR]
#
# The binaries are stripped copies of the build's; the dependencies come from
# dpkg-shlibdeps over them (and over the libraries JUCE opens at run time, see
# runtime-libraries.c); lintian checks the result.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
out="$(mkdir -p "${2:-$build}" && cd "${2:-$build}" && pwd)"
log() { printf 'package: %s\n' "$*" >&2; }

version="$(head -n 1 "$root/VERSION")"
# The release number in the revision tells the packages of two releases apart
# and orders them as Debian's own stable updates are ordered.
# shellcheck source=tools/debian-chroot.sh
. "$root/tools/debian-chroot.sh"
release="$(host_release)"
number="$(release_number "$release")" || exit 1
revision="1~deb${number}u1"
pkg=vorna
plugins="$build/processor/VORNA_artefacts/Release"
render="$build/tools/render/vorna-render"
manual="$build/docs/VORNA User Manual.pdf"
presets="$build/presets/files/vst3"
juce_copyright="$(ls -d "${XDG_CACHE_HOME:-$HOME/.cache}"/vorna/juce-8.*/debian/copyright 2>/dev/null | sort -V | tail -n 1)"

for f in "$plugins/VST3/VORNA.vst3" "$plugins/LV2/VORNA.lv2" "$presets/KELDMARE/VORNA" "$plugins/Standalone/VORNA" "$render" "$manual" "$juce_copyright"; do
    [ -e "$f" ] || { log "missing $f: build the release first (make package does)"; exit 1; }
done

# Tools only the packaging needs (and the JACK library its probe links).
"$root/tools/apt-install.sh" lintian desktop-file-utils librsvg2-bin libjack-jackd2-0

work="$build/package"
stage="$work/$pkg"
rm -rf "$work"
mkdir -p "$stage/DEBIAN" "$work/debian"

# ---------------------------------------------------------------------------
# Files, where hosts and desktops look for them
install -d "$stage/usr/lib/vst3" "$stage/usr/lib/lv2" "$stage/usr/bin"
cp -R "$plugins/VST3/VORNA.vst3" "$stage/usr/lib/vst3/"
cp -R "$plugins/LV2/VORNA.lv2" "$stage/usr/lib/lv2/"
# The factory presets where VST3 hosts look for every user's presets.
install -d "$stage/usr/share/vst3/presets/KELDMARE"
cp -R "$presets/KELDMARE/VORNA" "$stage/usr/share/vst3/presets/KELDMARE/"
install -m 755 "$plugins/Standalone/VORNA" "$stage/usr/bin/vorna"
install -m 755 "$render" "$stage/usr/bin/vorna-render"
# Debug symbols stay in the build; strip the shipped copies.
find "$stage/usr" -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c \
    'file -b "$1" | grep -q ELF && strip --strip-unneeded --remove-section=.comment --remove-section=.note "$1"' _ {} \;

# JUCE's system-wide application-data folder, where the help button looks first.
install -D -m 644 "$manual" "$stage/opt/Application Support/KELDMARE/Documentation/VORNA User Manual.pdf"

install -D -m 644 "$root/packaging/vorna.desktop" "$stage/usr/share/applications/vorna.desktop"
desktop-file-validate "$stage/usr/share/applications/vorna.desktop"
install -D -m 644 "$root/packaging/vorna.svg" "$stage/usr/share/icons/hicolor/scalable/apps/vorna.svg"
install -d "$stage/usr/share/icons/hicolor/256x256/apps"
rsvg-convert -w 256 -h 256 "$root/packaging/vorna.svg" -o "$stage/usr/share/icons/hicolor/256x256/apps/vorna.png"

install -d "$stage/usr/share/man/man1"
for page in vorna vorna-render; do
    sed "s/@VERSION@/$version/" "$root/packaging/$page.1" | gzip -9n > "$stage/usr/share/man/man1/$page.1.gz"
done

doc="$stage/usr/share/doc/$pkg"
install -d "$doc"
bash "$root/packaging/copyright.sh" "$root/LICENSE" "$juce_copyright" > "$doc/copyright"
gzip -9nc "$root/CHANGELOG.md" > "$doc/changelog.gz"
date_r="$(date -R -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)")"
cat > "$work/debian/changelog" <<CHANGES
$pkg ($version-$revision) $release; urgency=medium

  * Built from VORNA $version; see changelog.gz for what it holds.

 -- KELDMARE <packages@keldmare.example>  $date_r
CHANGES
gzip -9nc "$work/debian/changelog" > "$doc/changelog.Debian.gz"
install -D -m 644 "$root/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/$pkg"

# ---------------------------------------------------------------------------
# Control file: dependencies from the binaries themselves
cp "$root/packaging/control" "$work/debian/control"
# JUCE opens the web view's libraries and JACK with dlopen, so no binary names
# them; probes linked against exactly those sonames let dpkg-shlibdeps find
# the packages that provide them.
probe="$work/probe"
mkdir -p "$probe"
cc -o "$probe/webview" "$root/packaging/runtime-libraries.c" -Wl,--no-as-needed \
    -l:libwebkit2gtk-4.1.so.0 -l:libjavascriptcoregtk-4.1.so.0 -l:libsoup-3.0.so.0 -l:libgtk-3.so.0 -l:libglib-2.0.so.0
cc -o "$probe/jack" "$root/packaging/runtime-libraries.c" -Wl,--no-as-needed -l:libjack.so.0
(
    cd "$work"
    dpkg-shlibdeps -O -T/dev/null \
        "$stage/usr/lib/vst3/VORNA.vst3/Contents/x86_64-linux/VORNA.so" \
        "$stage/usr/lib/lv2/VORNA.lv2/"*.so \
        "$stage/usr/bin/vorna" "$stage/usr/bin/vorna-render" "$probe/webview" \
        -dRecommends "$probe/jack" > debian/substvars 2> shlibdeps.log
    dpkg-gencontrol -p"$pkg" -P"$stage" -Tdebian/substvars -ldebian/changelog -cdebian/control
)
(cd "$stage" && find usr opt -type f -print0 | sort -z | xargs -0 md5sum) > "$stage/DEBIAN/md5sums"
chmod 644 "$stage/DEBIAN/md5sums" "$stage/DEBIAN/control"

deb="$out/${pkg}_${version}-${revision}_amd64.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >&2

log "lintian:"
lintian --fail-on error,warning --info "$deb" >&2
echo "$deb"
