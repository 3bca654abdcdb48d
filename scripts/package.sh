#!/usr/bin/env bash
# Builds the Debian package of a Release build and prints its path as the last line:
#
#   bash scripts/package.sh [BUILD_DIR]     # default build-package/
#   sudo apt install ./build-package/zelmor_<version>_<arch>.deb
#
# The package puts the plugins in /usr/lib/lv2 and /usr/lib/vst3, the standalone and
# zelmor-render in /usr/bin, and the manual, the man pages, the desktop entry and the icon under
# /usr/share. A BUILD_DIR that is already configured (build/ after scripts/test.sh, say) is
# packaged as it stands, once it is up to date. lintian checks the result when it is installed.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash scripts/install-deps.sh >&2

build="${1:-build-package}"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset package -B "$build" >&2
fi
cmake --build "$build" --parallel "$(nproc)" >&2

out="$build/package"
rm -f "$out"/zelmor_*.deb
cpack --config "$build/CPackConfig.cmake" -B "$out" >&2
deb=$(ls "$out"/zelmor_*.deb)

if command -v lintian >/dev/null; then
    # Every tag as it is found; errors fail the package test (tests/hosts/package_test.py).
    lintian --tag-display-limit 0 "$deb" >&2 || true
fi

realpath "$deb"
