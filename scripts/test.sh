#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Release suite, then the real-time
# test again under ThreadSanitizer. Build folders: build/ and build-tsan/ (ccache makes reruns fast).
set -euo pipefail
cd "$(dirname "$0")/.."

# Paths inside the tree are hashed relative to it, so a fresh clone reuses the compiler cache.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true

bash scripts/install-deps.sh

jobs=$(nproc)

echo "== Release build and tests"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DZELMOR_BUILD_PLUGIN=ON -DZELMOR_BUILD_TOOLS=ON -DZELMOR_BUILD_TESTS=ON -DZELMOR_BUILD_BENCH=OFF
cmake --build build --parallel "$jobs"
# A virtual display for the tests that move the mouse pointer (the drawing tests need none).
xvfb-run -a -s "-screen 0 1280x800x24" ctest --test-dir build --output-on-failure --parallel "$jobs"

echo "== ThreadSanitizer build of the real-time test"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMOR_SANITIZER=thread \
      -DZELMOR_BUILD_PLUGIN=OFF -DZELMOR_BUILD_TOOLS=OFF -DZELMOR_BUILD_TESTS=ON -DZELMOR_BUILD_BENCH=OFF
cmake --build build-tsan --parallel "$jobs" --target zelmor-realtime-tests
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -L realtime
