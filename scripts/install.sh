#!/usr/bin/env bash
# Installs what is missing, builds, and installs Zelmor for the user running it: the VST3 and LV2
# plugins into ~/.vst3 and ~/.lv2, the standalone and zelmor-render into ~/.local/bin (or
# $PREFIX/bin) with their man pages, a desktop entry and icon, and the factory banks into
# <documents>/Quorvell/Zelmor/, keeping every preset file that is already there, and the zelmor
# Python module into the user's site-packages of Debian's python3. For a
# system-wide install, build the Debian package instead: scripts/package.sh.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash scripts/install-deps.sh

prefix="${PREFIX:-$HOME/.local}"
cmake --preset release -DCMAKE_INSTALL_PREFIX="$prefix"
cmake --build build --parallel "$(nproc)"
cmake --install build

# The Python module: the package folder as the build laid it out, into the user's site-packages.
site="$(/usr/bin/python3 -m site --user-site)"
mkdir -p "$site"
rm -rf "$site/zelmor"
cp -r build/python/zelmor "$site/zelmor"
rm -rf "$site/zelmor/__pycache__"
echo "zelmor Python module: $site/zelmor"
