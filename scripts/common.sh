# What the scripts share; sourced by each of them (and by bench/common.sh). Moves to the
# repository's root and sets up the shared compiler cache for the tree there.

cd "$(dirname "${BASH_SOURCE[0]}")/.."

# useCompilerCache DIR: paths inside the tree at DIR are hashed relative to it, so a fresh clone
# or another worktree reuses the compiler cache. The files that start from a precompiled header
# are cached too, which takes two sloppinesses, added to any the user's own configuration has:
# the header's defines are not hashed, and neither are __DATE__ and __TIME__ (JUCE's compilation
# date, which nothing of ours reads, may then be an earlier build's).
useCompilerCache() {
    export CCACHE_BASEDIR="$1" CCACHE_NOHASHDIR=true
    local own
    own=$(ccache --get-config sloppiness 2>/dev/null || true)
    export CCACHE_SLOPPINESS="${own:+$own,}pch_defines,time_macros"
}

useCompilerCache "$PWD"
