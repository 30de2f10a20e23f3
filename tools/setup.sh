#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 or 13 machine and
# unpacks the JUCE 8 source into a per-user cache. Safe to run again: each step
# checks first and does nothing when its work is already done.
#
# Prints the JUCE tree's path as its last line of standard output.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
log() { printf 'setup: %s\n' "$*" >&2; }

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

# ---------------------------------------------------------------------------
# Debian packages
packages=(
    build-essential cmake pkg-config ccache dpkg-dev patch python3
    libwebkit2gtk-4.1-dev libgtk-3-dev libasound2-dev libjack-jackd2-dev
    libfreetype-dev libfontconfig1-dev
    libx11-dev libxrandr-dev libxinerama-dev libxcursor-dev libxext-dev libxcomposite-dev libxrender-dev
    libpng-dev libjpeg-dev zlib1g-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    xvfb xauth x11-utils openbox xsettingsd imagemagick lilv-utils liblilv-dev lv2-dev espeak-ng sox clang clang-format libclang-rt-dev
    nodejs chromium poppler-utils jackd2 jalv
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
# Node.js may come from outside Debian (for example NodeSource); the page's
# build and test tools must admit its version (page/package.json, "engines").
if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs}")
fi
mapfile -t missing < <(printf '%s\n' "${missing[@]}" | sed '/^$/d')
# JACK's example clients (jack_wait, which the jalv test waits with) come with
# jackd2 on Debian 12 and in a package of their own from Debian 13 on.
wantJackTools=false
command -v jack_wait >/dev/null || wantJackTools=true
if [ "${#missing[@]}" -gt 0 ] || $wantJackTools; then
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q >&2
    if $wantJackTools && apt-cache show jack-example-tools >/dev/null 2>&1; then
        missing+=(jack-example-tools)
    fi
fi
if [ "${#missing[@]}" -gt 0 ]; then
    log "installing Debian packages: ${missing[*]}"
    "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >&2
fi
command -v npm >/dev/null || { "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q npm >&2; }
"$here/check-node.sh" "$here/../page/package.json"

# ---------------------------------------------------------------------------
# JUCE 8 source, from Debian's next stable release, unpacked per user
juce_dir="$("$here/../third_party/juce/fetch-juce.sh")"
echo "$juce_dir"
