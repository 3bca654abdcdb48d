# What the scripts share; sourced by each of them (and by bench/common.sh). Moves to the
# repository's root and sets up the shared compiler cache for the tree there.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# useCompilerCache DIR: paths inside the tree at DIR are hashed relative to it, so a fresh clone
# or another worktree reuses the compiler cache. The files that start from a precompiled header
# are cached too: the header's defines and its time stamp (it is written just before them) are
# not held against it.
useCompilerCache() {
    export CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=true
    export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
}

useCompilerCache "$PWD"
