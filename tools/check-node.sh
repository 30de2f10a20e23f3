#!/usr/bin/env bash
# Fails with one line when the machine's Node.js is older than the page's
# package.json admits (its "engines" field holds ">=MAJOR.MINOR.PATCH").
set -euo pipefail
package="${1:-$(dirname "$0")/../page/package.json}"
needed=$(sed -n 's/.*"node": *">=\([0-9][0-9.]*\)".*/\1/p' "$package")
[ -n "$needed" ] || { echo "setup: no \">=\" Node.js range in $package" >&2; exit 1; }
found=$(node --version 2>/dev/null | sed 's/^v//') || found=""
if [ -z "$found" ] || [ "$(printf '%s\n%s\n' "$needed" "$found" | sort -V | head -n 1)" != "$needed" ]; then
    echo "setup: Node.js ${found:-(none)} found at $(command -v node || echo '(no node on PATH)'), the editor page needs >=$needed; install Debian's nodejs and npm (sudo apt-get install nodejs npm) or put a newer node first on PATH" >&2
    exit 1
fi
