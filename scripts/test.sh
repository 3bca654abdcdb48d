#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test, stage by stage as CMakePresets.json names
# them (each stage alone: `cmake --workflow --preset <stage>`):
#   release  the product, tools, manual and benchmarks (compiled, not run); every test, under a
#            virtual X display; pluginval and lv2lint when ZELMOR_PLUGINVAL and ZELMOR_LV2LINT name
#            them (.ci/run points them at ../shared/tools), else those tests say they are skipped
#   asan     AddressSanitizer + UndefinedBehaviorSanitizer (clang): the unit, real-time and stress
#            tests, the plugins deleted with work due in JUCE's hosting, then the fuzz targets from
#            a fixed random start (the same build)
#   tsan     ThreadSanitizer: the real-time and stress tests, and zelmor-render rendering a batch on threads
# Build folders: build/, build-asan/, build-tsan/ (ccache makes reruns fast).
set -euo pipefail
source "$(dirname "$0")/common.sh"

bash scripts/install-deps.sh

stage() { echo; echo "== $1 ($(date +%T))"; }

stage "release"
# A virtual display for the tests that put windows on screen (the drawing tests need none).
xvfb-run -a -s "-screen 0 1280x800x24" cmake --workflow --preset release

stage "asan"
cmake --workflow --preset asan
stage "fuzz"
ctest --preset fuzz

stage "tsan"
cmake --workflow --preset tsan

stage "done"
