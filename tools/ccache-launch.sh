#!/bin/sh
# Compiler launcher: ccache with paths hashed relative to this clone, so another
# build directory or a fresh clone elsewhere reuses the cached objects.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR
exec ccache "$@"
