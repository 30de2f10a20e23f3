#!/usr/bin/env bash
# Builds vorna_<VERSION>-1~deb<N>u1_amd64.deb for the Debian release this machine
# runs (N: 12 for bookworm, 13 for trixie) from a release build directory and
# prints its path:  packaging/package.sh BUILD_DIR [OUT_DIR]
#
# The files are placed by the build's own install rules (cmake --install, the
# system layout); the binaries are stripped copies of the build's; the dependencies come from
# dpkg-shlibdeps over them (and over the libraries JUCE opens at run time, see
# runtime-libraries.c); lintian checks the result.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: packaging/package.sh BUILD_DIR [OUT_DIR]}" && pwd)"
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
juce_copyright="$(ls -d "${XDG_CACHE_HOME:-$HOME/.cache}"/vorna/juce-8.*/debian/copyright 2>/dev/null | sort -V | tail -n 1)"
[ -e "$juce_copyright" ] || { log "no JUCE copyright file in the cache: run tools/setup.sh"; exit 1; }
# The maker's name and address, as the build has them (maker_contact, maker_website).
# shellcheck source=/dev/null
. "$build/packaging/maker.sh"
: "${maker_contact:?}" "${maker_website:?}"

# Tools only the packaging needs (and the JACK library its probe links).
"$root/tools/apt-install.sh" lintian desktop-file-utils librsvg2-bin libjack-jackd2-0

work="$build/package"
stage="$work/$pkg"
rm -rf "$work"
mkdir -p "$stage/DEBIAN" "$work/debian"

# ---------------------------------------------------------------------------
# Files, where hosts and desktops look for them
for component in plugins presets programs manpages manual; do
    DESTDIR="$stage" VORNA_INSTALL_LAYOUT=system cmake --install "$build" --prefix / --component "$component" >/dev/null \
        || { log "cmake --install of $component failed: build the release first (make package does)"; exit 1; }
done
# Debug symbols stay in the build; strip the shipped copies.
find "$stage/usr" -type f \( -name '*.so' -o -perm -u+x \) -exec sh -c \
    'file -b "$1" | grep -q ELF && strip --strip-unneeded --remove-section=.comment --remove-section=.note "$1"' _ {} \;

install -D -m 644 "$root/packaging/vorna.desktop" "$stage/usr/share/applications/vorna.desktop"
desktop-file-validate "$stage/usr/share/applications/vorna.desktop"
install -D -m 644 "$root/packaging/vorna.svg" "$stage/usr/share/icons/hicolor/scalable/apps/vorna.svg"
install -d "$stage/usr/share/icons/hicolor/256x256/apps"
rsvg-convert -w 256 -h 256 "$root/packaging/vorna.svg" -o "$stage/usr/share/icons/hicolor/256x256/apps/vorna.png"

doc="$stage/usr/share/doc/$pkg"
install -d "$doc"
bash "$root/packaging/copyright.sh" "$root/LICENSE" "$juce_copyright" "$maker_contact" "$maker_website" > "$doc/copyright"
gzip -9nc "$root/CHANGELOG.md" > "$doc/changelog.gz"
date_r="$(date -R -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)")"
cat > "$work/debian/changelog" <<CHANGES
$pkg ($version-$revision) $release; urgency=medium

  * Built from VORNA $version; see changelog.gz for what it holds.

 -- $maker_contact  $date_r
CHANGES
gzip -9nc "$work/debian/changelog" > "$doc/changelog.Debian.gz"
install -D -m 644 "$root/packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/$pkg"

# ---------------------------------------------------------------------------
# Control file: dependencies from the binaries themselves
sed -e "s|@MAINTAINER@|$maker_contact|" -e "s|@HOMEPAGE@|$maker_website|" "$root/packaging/control" > "$work/debian/control"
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
