#!/usr/bin/env bash
# Tries the README's two commands as a new user would: in a fresh Debian 12 or
# 13 (debootstrap, nothing but the base system, git, make and sudo), as a user
# who may sudo, on a clone of the current commit. Prints each command's result
# and time; the logs are kept.
#
#   tools/fresh-check.sh                  a fresh copy of the cached bookworm root, then make run, make test
#   tools/fresh-check.sh --release trixie the same on Debian 13
#   tools/fresh-check.sh --rebuild        debootstrap the cached root anew first
#   tools/fresh-check.sh --keep           reuse the last run's root as it was left (warm: quick re-checks)
#   tools/fresh-check.sh --only TARGET    one make target instead of run and test
#
# Needs root. The roots live in ~/.cache/vorna/fresh (FRESH_DIR overrides it).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
# shellcheck source=tools/debian-chroot.sh
. "$here/debian-chroot.sh"
log() { printf 'fresh-check: %s\n' "$*" >&2; }

rebuild=0 keep=0 commands=(run test) release=bookworm
while [ "$#" -gt 0 ]; do
    case "$1" in
    --release) release="$2"; shift ;;
    --rebuild) rebuild=1 ;;
    --keep) keep=1 ;;
    --only) commands=("$2"); shift ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
    shift
done
[ "$(id -u)" -eq 0 ] || { log "needs root (debootstrap and chroot): sudo $0"; exit 2; }
number="$(release_number "$release")" || exit 2

dir="${FRESH_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vorna/fresh}"
base="$dir/$release" root="$dir/root-$release" user=musician
mkdir -p "$dir"

if [ "$rebuild" -eq 1 ] || [ ! -d "$base" ]; then
    rm -rf "$base"
    log "debootstrapping Debian $number ($release) into $base"
    make_user_root "$base" "$release" "$user"
fi

if [ "$keep" -eq 0 ] || [ ! -d "$root" ]; then
    unmount_root "$root" 2>/dev/null || true
    rm -rf "$root"
    cp -a "$base" "$root"
fi
trap 'end_own_group; unmount_root "$root"' EXIT
mount_root "$root"

commit="$(git -C "$repo" rev-parse HEAD)"
src="/home/$user/vorna"
[ "$keep" -eq 1 ] || rm -rf "$root$src"
checkout_commit_in_root "$repo" "$root" "$user" "$src"

logs="$dir/logs/$release-$(date +%Y%m%d-%H%M%S)"
mkdir -p "$logs"
mapfile -t env_vars < <(user_environment "$user")

status=0
summary="$logs/summary.txt"
echo "commit $commit, Debian $number ($release), on $(nproc) cores" > "$summary"
for cmd in "${commands[@]}"; do
    log "make $cmd (log: $logs/make-$cmd.log)"
    start=$(date +%s)
    if run_own_group chroot "$root" runuser -u "$user" -- env -i "${env_vars[@]}" \
        bash -c "cd '$src' && make $cmd" > "$logs/make-$cmd.log" 2>&1; then
        result=passed
    else
        result=FAILED status=1
    fi
    secs=$(($(date +%s) - start))
    line="make $cmd: $result in $((secs / 60)) min $((secs % 60)) s"
    echo "$line" | tee -a "$summary"
    [ "$result" = passed ] || { tail -n 30 "$logs/make-$cmd.log"; break; }
done
echo "logs: $logs"
exit "$status"
