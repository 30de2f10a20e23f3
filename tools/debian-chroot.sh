# shellcheck shell=bash
# Sourced by the scripts that try VORNA on a fresh Debian (fresh-check.sh,
# package-test.sh, release-root.sh): makes a root of a Debian release with
# debootstrap, mounts what programs inside need and runs commands in it. Needs root.

# shellcheck source=tools/debian-mirror.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh"

# The releases the project supports, and their numbers.
supported_releases="bookworm trixie"
release_number() {
    case "$1" in
    bookworm) echo 12 ;;
    trixie) echo 13 ;;
    *) echo "not a supported Debian release: '$1' (one of: $supported_releases)" >&2; return 1 ;;
    esac
}

# The release this machine runs (its codename).
host_release() { (. /etc/os-release && echo "${VERSION_CODENAME:-}"); }

# A minimal Debian $2 (bookworm, trixie) in $1 with the packages named after it.
# The security and updates suites are added so the root matches what a new
# install gets.
make_debian_root() {
    local root="$1" release="$2" mirror
    shift 2
    release_number "$release" >/dev/null || return 1
    mirror="$(debian_mirror)"
    mirror="${mirror:-http://deb.debian.org/debian}"
    command -v debootstrap >/dev/null ||
        env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >&2
    rm -rf "$root.partial"
    local extra=""
    [ "$#" -gt 0 ] && extra="--include=$(IFS=,; echo "$*")"
    debootstrap --variant=minbase $extra "$release" "$root.partial" "$mirror" >&2
    cat > "$root.partial/etc/apt/sources.list" <<SOURCES
deb $mirror $release main
deb $mirror $release-updates main
deb http://security.debian.org/debian-security $release-security main
SOURCES
    mv "$root.partial" "$root"
}

# A root as a new user's machine: the base system with git, make and sudo, and
# the user $3 who may sudo without a password.
make_user_root() {
    local root="$1" release="$2" user="$3"
    make_debian_root "$root" "$release" git make sudo ca-certificates
    chroot "$root" useradd --create-home --shell /bin/bash "$user"
    echo "$user ALL=(ALL) NOPASSWD: ALL" > "$root/etc/sudoers.d/$user"
    chmod 440 "$root/etc/sudoers.d/$user"
    trust_local_authorities "$root"
}

# Puts the commit checked out in repository $1 into the clone $4 of user $3 in
# root $2 (a mounted root). The project's folder is outside the root: the commit
# goes in as a bundle. An existing clone keeps its untracked build folders.
checkout_commit_in_root() {
    local repo="$1" root="$2" user="$3" src="$4" commit
    commit="$(git -C "$repo" rev-parse HEAD)"
    [ -z "$(git -C "$repo" status --porcelain)" ] ||
        echo "uncommitted changes are not part of the check; trying $commit" >&2
    git -C "$repo" bundle create "$root/tmp/vorna.bundle" HEAD 2>/dev/null
    chmod 644 "$root/tmp/vorna.bundle"
    if [ ! -d "$root$src/.git" ]; then
        rm -rf "$root$src"
        chroot "$root" runuser -u "$user" -- git -c init.defaultBranch=main clone --quiet --no-checkout /tmp/vorna.bundle "$src"
    else
        chroot "$root" runuser -u "$user" -- git -C "$src" fetch --quiet /tmp/vorna.bundle HEAD
    fi
    chroot "$root" runuser -u "$user" -- git -C "$src" -c advice.detachedHead=false checkout --quiet --force "$commit"
    rm -f "$root/tmp/vorna.bundle"
}

# The environment a user's login shell in the root would have.
user_environment() {
    local user="$1"
    printf '%s\n' HOME="/home/$user" USER="$user" LOGNAME="$user" LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    [ -n "$(ls /usr/local/share/ca-certificates/*.crt 2>/dev/null)" ] &&
        echo NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt
    return 0
}

# Where this machine reaches the registries through a certificate authority of
# its own, the root trusts it too, as a machine on such a network would.
trust_local_authorities() {
    local root="$1" crt found=0
    for crt in /usr/local/share/ca-certificates/*.crt; do
        [ -f "$crt" ] || continue
        install -D -m 644 "$crt" "$root/usr/local/share/ca-certificates/$(basename "$crt")"
        found=1
    done
    [ "$found" -eq 1 ] && chroot "$root" update-ca-certificates >/dev/null 2>&1
    return 0
}

# Mounts /proc, /sys, /dev (with pts and shm) and name resolution; unmount_root undoes it.
mount_root() {
    local root="$1" d
    for d in proc sys dev dev/pts; do
        mkdir -p "$root/$d"
        mountpoint -q "$root/$d" || mount --bind "/$d" "$root/$d"
    done
    mkdir -p "$root/dev/shm"
    mountpoint -q "$root/dev/shm" || mount -t tmpfs -o mode=1777 tmpfs "$root/dev/shm"
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    # debootstrap writes no hosts file; Debian's installer and cloud images do,
    # and programs that listen on localhost rely on it.
    [ -s "$root/etc/hosts" ] || printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' > "$root/etc/hosts"
}

# Runs "$@" in its own process group and waits for it; on return (or when the
# calling script is interrupted, through its exit trap calling end_own_group)
# the whole group is ended: chroots share the machine's processes, so a script
# ends only what it started, never by name.
own_group_pid=""
run_own_group() {
    setsid "$@" &
    own_group_pid=$!
    local status=0
    wait "$own_group_pid" || status=$?
    end_own_group
    return "$status"
}
end_own_group() {
    [ -n "$own_group_pid" ] || return 0
    # A group that has already ended is the usual case, not a failure.
    kill -TERM -- "-$own_group_pid" 2>/dev/null && sleep 1
    kill -KILL -- "-$own_group_pid" 2>/dev/null || true
    own_group_pid=""
    return 0
}

unmount_root() {
    local root="$1" d
    for d in dev/shm dev/pts dev sys proc; do
        mountpoint -q "$root/$d" && umount -l "$root/$d"
    done
    return 0
}
