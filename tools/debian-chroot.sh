# Sourced by the scripts that try VORNA on a fresh Debian 12 (fresh-check.sh):
# makes a bookworm root with debootstrap, mounts what programs inside need and
# runs commands in it. Needs root.

# shellcheck source=tools/debian-mirror.sh
. "$(dirname "${BASH_SOURCE[0]}")/debian-mirror.sh"

# A minimal bookworm in $1 with the packages named after it. The security and
# updates suites are added so the root matches what a new install gets.
make_debian_root() {
    local root="$1" mirror
    shift
    mirror="$(debian_mirror)"
    mirror="${mirror:-http://deb.debian.org/debian}"
    command -v debootstrap >/dev/null ||
        env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends debootstrap >&2
    rm -rf "$root.partial"
    local extra=""
    [ "$#" -gt 0 ] && extra="--include=$(IFS=,; echo "$*")"
    debootstrap --variant=minbase $extra bookworm "$root.partial" "$mirror" >&2
    cat > "$root.partial/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://security.debian.org/debian-security bookworm-security main
SOURCES
    mv "$root.partial" "$root"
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

unmount_root() {
    local root="$1" d
    for d in dev/shm dev/pts dev sys proc; do
        mountpoint -q "$root/$d" && umount -l "$root/$d"
    done
    return 0
}
