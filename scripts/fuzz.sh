#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan on) and runs each for a bounded time,
# starting from the seed corpus in tests/fuzz/corpus. A fault stops the run with its input saved
# in build-fuzz/artifacts/; add that input to the corpus once fixed, so it stays a regression test.
#   FUZZ_SECONDS=45 bash scripts/fuzz.sh
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=true
seconds="${FUZZ_SECONDS:-45}"
targets=(state preset_file editor_settings render_args)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZELMOR_SANITIZER=address,undefined -DZELMOR_BUILD_FUZZERS=ON \
    -DZELMOR_BUILD_PLUGIN=OFF -DZELMOR_BUILD_TOOLS=ON -DZELMOR_BUILD_TESTS=OFF -DZELMOR_BUILD_BENCH=OFF
cmake --build build-fuzz --parallel "$(nproc)" --target "${targets[@]/#/fuzz-}"

mkdir -p build-fuzz/artifacts
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1" ASAN_OPTIONS="detect_leaks=0"

for target in "${targets[@]}"; do
    work=$(mktemp -d)
    echo "== fuzz-$target for ${seconds} s"
    build-fuzz/tests/fuzz/fuzz-"$target" -max_total_time="$seconds" -print_final_stats=1 -rss_limit_mb=4096 \
        -artifact_prefix=build-fuzz/artifacts/"$target"- "$work" tests/fuzz/corpus/"$target" > "$work.log" 2>&1 \
        || { tail -n 60 "$work.log"; echo "fuzz-$target found a fault"; exit 1; }
    grep -E "stat::number_of_executed_units|stat::peak_rss_mb|Done" "$work.log" | sed "s/^/fuzz-$target: /"
    rm -rf "$work" "$work.log"
done
