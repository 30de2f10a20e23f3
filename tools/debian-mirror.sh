# shellcheck shell=bash
# Sourced by the scripts that download from Debian: debian_mirror prints the
# archive address this machine installs from (its own apt sources), or nothing.
debian_mirror() {
    local f mirror=""
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        mirror=$(awk '/^URIs:/ {u=$2} /^Suites:/ && u ~ /debian\/?$/ && $0 !~ /security/ {print u; exit}' "$f")
        [ -n "$mirror" ] && break
    done
    if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
        mirror=$(awk '$1 == "deb" && $0 !~ /security/ && $0 !~ /^#/ {for (i = 2; i <= NF; i++) if ($i ~ /^https?:/) {print $i; exit}}' /etc/apt/sources.list)
    fi
    echo "$mirror"
}
