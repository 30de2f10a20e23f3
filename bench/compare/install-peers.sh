#!/usr/bin/env bash
# Installs the Debian packages the comparison needs (lilv headers and the peer
# reverbs) when any is missing. Waits for another apt run to finish first.
set -euo pipefail

packages=(liblilv-dev lv2-dev dpf-plugins-lv2 dragonfly-reverb-lv2 swh-lv2 calf-plugins guitarix-lv2 valgrind pkg-config)
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
while fuser /var/lib/dpkg/lock-frontend /var/lib/apt/lists/lock >/dev/null 2>&1; do
    echo "waiting for another apt run to finish…" >&2
    sleep 5
done
echo "installing: ${missing[*]}" >&2
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null \
    || { $sudo apt-get update >/dev/null && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; }
