#!/usr/bin/env bash
# Installs what is missing, builds, and installs Zelmor: zelmor-render into the prefix (default
# /usr/local) and the factory banks into <documents>/Quorvell/Zelmor/ of the user running it,
# keeping every preset file that is already there.
set -euo pipefail
cd "$(dirname "$0")/.."

# Paths inside the tree are hashed relative to it, so a fresh clone reuses the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

bash scripts/install-deps.sh

prefix="${PREFIX:-/usr/local}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build --parallel "$(nproc)"
cmake --install build
