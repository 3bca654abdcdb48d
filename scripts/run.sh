#!/usr/bin/env bash
# Installs what is missing, builds the standalone application and starts it.
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash scripts/install-deps.sh

cmake --preset release
cmake --build build --parallel "$(nproc)" --target Zelmor_Standalone
exec build/Zelmor_artefacts/Release/Standalone/Zelmor "$@"
