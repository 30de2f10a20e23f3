#!/usr/bin/env bash
# Tries the README's two commands as a new user would: in a fresh Debian 12
# (debootstrap, nothing but the base system, git, make and sudo), as a user who
# may sudo, on a clone of the current commit. Prints each command's result and
# time; the logs are kept.
#
#   tools/fresh-check.sh            a fresh copy of the cached bookworm root, then make run, make test
#   tools/fresh-check.sh --rebuild  debootstrap the cached root anew first
#   tools/fresh-check.sh --keep     reuse the last run's root as it was left (warm: quick re-checks)
#   tools/fresh-check.sh --only run|test
#
# Needs root. The root lives in ~/.cache/vorna/fresh (FRESH_DIR overrides it).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/.." && pwd)"
# shellcheck source=tools/debian-chroot.sh
. "$here/debian-chroot.sh"
log() { printf 'fresh-check: %s\n' "$*" >&2; }

rebuild=0 keep=0 commands=(run test)
while [ "$#" -gt 0 ]; do
    case "$1" in
    --rebuild) rebuild=1 ;;
    --keep) keep=1 ;;
    --only) commands=("$2"); shift ;;
    *) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 2 ;;
    esac
    shift
done
[ "$(id -u)" -eq 0 ] || { log "needs root (debootstrap and chroot): sudo $0"; exit 2; }

dir="${FRESH_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/vorna/fresh}"
base="$dir/bookworm" root="$dir/root" user=musician
mkdir -p "$dir"

if [ "$rebuild" -eq 1 ] || [ ! -d "$base" ]; then
    rm -rf "$base"
    log "debootstrapping Debian 12 into $base"
    make_debian_root "$base" git make sudo ca-certificates
    chroot "$base" useradd --create-home --shell /bin/bash "$user"
    echo "$user ALL=(ALL) NOPASSWD: ALL" > "$base/etc/sudoers.d/$user"
    chmod 440 "$base/etc/sudoers.d/$user"
    trust_local_authorities "$base"
fi

if [ "$keep" -eq 0 ] || [ ! -d "$root" ]; then
    unmount_root "$root" 2>/dev/null || true
    rm -rf "$root"
    cp -a "$base" "$root"
fi
trap 'unmount_root "$root"' EXIT
mount_root "$root"

commit="$(git -C "$repo" rev-parse HEAD)"
[ -z "$(git -C "$repo" status --porcelain)" ] || log "uncommitted changes are not part of the check; trying $commit"
src="/home/$user/vorna"
rm -rf "$root$src"
# The project's folder is outside the root: its commit goes in as a bundle.
git -C "$repo" bundle create "$root/tmp/vorna.bundle" HEAD 2>/dev/null
chmod 644 "$root/tmp/vorna.bundle"
chroot "$root" runuser -u "$user" -- git clone --quiet --no-checkout /tmp/vorna.bundle "$src"
chroot "$root" runuser -u "$user" -- git -C "$src" -c advice.detachedHead=false checkout --quiet "$commit"
rm -f "$root/tmp/vorna.bundle"

logs="$dir/logs/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$logs"
env_vars=(HOME="/home/$user" USER="$user" LOGNAME="$user" LANG=C.UTF-8
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)
[ -n "$(ls /usr/local/share/ca-certificates/*.crt 2>/dev/null)" ] &&
    env_vars+=(NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt)

status=0
summary="$logs/summary.txt"
echo "commit $commit on $(nproc) cores" > "$summary"
for cmd in "${commands[@]}"; do
    log "make $cmd (log: $logs/make-$cmd.log)"
    start=$(date +%s)
    if chroot "$root" runuser -u "$user" -- env -i "${env_vars[@]}" \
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
