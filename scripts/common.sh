# What the scripts share; sourced by each of them (and by bench/common.sh). Moves to the
# repository's root and sets up the shared compiler cache for the tree there.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# useCompilerCache DIR: paths inside the tree at DIR are hashed relative to it, so a fresh clone
# or another worktree reuses the compiler cache.
useCompilerCache() {
    export CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=true
}

useCompilerCache "$PWD"
