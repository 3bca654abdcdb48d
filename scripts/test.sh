#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the Release suite (under a virtual X
# display), then the unit, real-time and stress tests under AddressSanitizer with
# UndefinedBehaviorSanitizer, the real-time and stress tests under ThreadSanitizer, and the
# libFuzzer targets for a bounded time each (scripts/fuzz.sh).
# Build folders: build/, build-asan/, build-tsan/ and build-fuzz/ (ccache makes reruns fast).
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

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build of the unit, real-time and stress tests"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMOR_SANITIZER=address,undefined \
      -DZELMOR_BUILD_PLUGIN=OFF -DZELMOR_BUILD_TOOLS=OFF -DZELMOR_BUILD_MANUAL=OFF -DZELMOR_BUILD_TESTS=ON -DZELMOR_BUILD_BENCH=OFF
cmake --build build-asan --parallel "$jobs" --target zelmor-tests zelmor-realtime-tests zelmor-stress
ASAN_OPTIONS="halt_on_error=1 detect_leaks=1" UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" \
    ctest --test-dir build-asan --output-on-failure --parallel "$jobs" -L "unit|realtime|stress"

echo "== ThreadSanitizer build of the real-time and stress tests"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELMOR_SANITIZER=thread \
      -DZELMOR_BUILD_PLUGIN=OFF -DZELMOR_BUILD_TOOLS=OFF -DZELMOR_BUILD_MANUAL=OFF -DZELMOR_BUILD_TESTS=ON -DZELMOR_BUILD_BENCH=OFF
cmake --build build-tsan --parallel "$jobs" --target zelmor-realtime-tests zelmor-stress
TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    ctest --test-dir build-tsan --output-on-failure -L "realtime|stress"

echo "== Fuzzing (each target for a fixed number of inputs from a fixed seed)"
FUZZ_RUNS="${FUZZ_RUNS:-30000}" bash scripts/fuzz.sh
