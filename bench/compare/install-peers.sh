#!/usr/bin/env bash
# Installs the Debian packages the comparison needs (lilv headers and the peer
# reverbs) when any is missing.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
"$root/tools/apt-install.sh" liblilv-dev lv2-dev dpf-plugins-lv2 dragonfly-reverb-lv2 swh-lv2 calf-plugins guitarix-lv2 valgrind pkg-config
