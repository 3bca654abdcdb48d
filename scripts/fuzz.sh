#!/usr/bin/env bash
# Explores with the libFuzzer targets beyond the short, repeatable runs of the tests: the same
# tests (`ctest --preset fuzz`, tests/fuzz/CMakeLists.txt), with a longer budget. Each target starts
# from its starting corpus in tests/fuzz/corpus, with inputs as large as the program accepts and a
# dictionary of its format's tokens. A fault stops the run with its input kept in
# build-asan/tests/fuzz/work-<target>/; add that input to the corpus once fixed.
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh                        every target, ten minutes each
#   FUZZ_RUNS=1000000 FUZZ_TARGETS=state bash scripts/fuzz.sh    one target, a million inputs
set -euo pipefail
source "$(dirname "$0")/common.sh"

if [ -n "${FUZZ_RUNS:-}" ]; then
    export ZELMOR_FUZZ_RUNS="$FUZZ_RUNS"
else
    export ZELMOR_FUZZ_SECONDS="${FUZZ_SECONDS:-60}"
fi
targets="${FUZZ_TARGETS:-state preset_file editor_settings render_args}"

cmake --preset fuzz
cmake --build --preset fuzz
ctest --preset fuzz --timeout 0 -R "^Fuzz\.(${targets// /|})\$"
