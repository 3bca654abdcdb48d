#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan on) and runs each, starting from the seed
# corpus in tests/fuzz/corpus. A fault (crash, sanitizer report or an input taking over 10 s) stops
# the run with its input saved in build-fuzz/artifacts/; add that input to the corpus once fixed,
# so that it stays a regression test.
#   FUZZ_RUNS=30000 bash scripts/fuzz.sh     a fixed number of inputs from a fixed seed (as CI runs it:
#                                            the same inputs every time)
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh    explore for a while, from a random seed
#   FUZZ_RUNS=1000000 FUZZ_TARGETS=state bash scripts/fuzz.sh   one target only
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
if [ -n "${FUZZ_SECONDS:-}" ]; then
    budget=(-max_total_time="$FUZZ_SECONDS")
else
    budget=(-runs="${FUZZ_RUNS:-30000}" -seed=20261213)
fi
targets=(state preset_file editor_settings render_args)

# Each target may grow its inputs to the largest the program accepts (a state block's header, its
# 64 KiB of text and the zero after it; a settings file of 256 KiB; a long command line), with a
# dictionary of its format's tokens.
declare -A max_len=([state]=65545 [preset_file]=65545 [editor_settings]=262144 [render_args]=65536)
declare -A dictionary=([state]=state [preset_file]=state [editor_settings]=editor_settings [render_args]=render_args)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELMOR_SANITIZER=address,undefined -DZELMOR_BUILD_FUZZERS=ON \
    -DZELMOR_BUILD_PLUGIN=OFF -DZELMOR_BUILD_TOOLS=ON -DZELMOR_BUILD_MANUAL=OFF -DZELMOR_BUILD_TESTS=OFF -DZELMOR_BUILD_BENCH=OFF
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]/#/fuzz-}"

mkdir -p build-fuzz/artifacts
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" ASAN_OPTIONS="detect_leaks=0"

for target in ${FUZZ_TARGETS:-${targets[@]}}; do
    work=$(mktemp -d)
    echo "== fuzz-$target (${budget[*]})"
    build-fuzz/tests/fuzz/fuzz-"$target" "${budget[@]}" -timeout=10 -print_final_stats=1 -rss_limit_mb=4096 \
        -max_len="${max_len[$target]}" -dict=tests/fuzz/dict/"${dictionary[$target]}".dict \
        -artifact_prefix=build-fuzz/artifacts/"$target"- "$work" tests/fuzz/corpus/"$target" > "$work.log" 2>&1 \
        || { tail -n 60 "$work.log"; echo "fuzz-$target found a fault"; exit 1; }
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|Done" "$work.log" | sed "s/^/fuzz-$target: /"
    rm -rf "$work" "$work.log"
done
