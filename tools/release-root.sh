#!/usr/bin/env bash
# Runs a make target of the current commit on another Debian release than this
# machine's, in a lasting chroot of that release, as a user who may sudo:
#
#   tools/release-root.sh RELEASE TARGET [OUT_DIR FILE...]
#
# Used by `make package RELEASE=...` and `make daw-test RELEASE=...`. The root
# and its clone stay between runs (~/.cache/vorna/release-roots/RELEASE), so a
# later run builds only what changed. Afterwards each FILE (a path or pattern
# in the clone, such as the package and the editor test host built beside it)
# is copied to OUT_DIR. Needs root.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
# shellcheck source=tools/debian-chroot.sh
. "$here/debian-chroot.sh"
log() { printf 'release-root: %s\n' "$*" >&2; }

[ "$#" -ge 2 ] || { sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
release="$1" target="$2" out="${3:-}"
shift $(($# < 3 ? $# : 3))
number="$(release_number "$release")" || exit 2
[ "$(id -u)" -eq 0 ] || { log "needs root (debootstrap and chroot): sudo $0 $*"; exit 2; }

root="${XDG_CACHE_HOME:-$HOME/.cache}/vorna/release-roots/$release" user=musician
src="/home/$user/vorna"
if [ ! -d "$root" ]; then
    log "debootstrapping Debian $number ($release) into $root"
    mkdir -p "$(dirname "$root")"
    make_user_root "$root" "$release" "$user"
fi
trap 'end_own_group; unmount_root "$root"' EXIT
mount_root "$root"
checkout_commit_in_root "$repo" "$root" "$user" "$src"

mapfile -t env_vars < <(user_environment "$user")
log "make $target on Debian $number ($release)"
run_own_group chroot "$root" runuser -u "$user" -- env -i "${env_vars[@]}" bash -c "cd '$src' && make $target"

if [ -n "$out" ] && [ "$#" -gt 0 ]; then
    mkdir -p "$out"
    for pattern in "$@"; do
        # shellcheck disable=SC2086 # the pattern is meant to expand
        cp -p "$root$src"/$pattern "$out/"
    done
    log "copied $* to $out"
fi
