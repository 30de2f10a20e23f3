#!/bin/sh
# Compiler launcher: ccache with paths hashed relative to this clone, so another
# build directory or a fresh clone elsewhere reuses the cached objects.
CCACHE_BASEDIR="$(cd "$(dirname "$0")/.." && pwd)"
export CCACHE_BASEDIR
# Debug info would otherwise tie each object to the directory it was built in.
CCACHE_NOHASHDIR=1
export CCACHE_NOHASHDIR
exec ccache "$@"
