#!/usr/bin/env bash
# What automation costs against a steady setting, knob by knob.
#
#   bash bench/automation.sh            (as root it installs what is missing with apt)
#
# Runs the automation rows of zelmor-bench (bench/AutomationBench.cpp): the whole audio path at
# 48 kHz in blocks of 512, everything engaged (tests/EngagedSettings.h), once with nothing moving
# and once per knob moved to a new value at every block, then every knob at once. The rows' runs
# are interleaved (REPETITIONS of each, 5 by default) so that the machine's drift falls on all of
# them alike; printed per row: the median CPU time per frame and that as a multiple of the steady
# row's. ZELMOR_BENCH=<path of a zelmor-bench> measures that one instead of building build-bench/.
# Not part of CI: timing on a shared machine is noisy.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
needPackages automation libbenchmark-dev python3
bench=${ZELMOR_BENCH:-}
if [[ -z "$bench" ]]; then
    buildBench zelmor-bench
    bench="$build/bench/zelmor-bench"
fi

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$bench" --benchmark_filter='^automation/' --benchmark_repetitions="${REPETITIONS:-5}" \
    --benchmark_enable_random_interleaving=true --benchmark_min_time=0.3 \
    --benchmark_format=json --benchmark_out="$out" --benchmark_out_format=json >/dev/null

echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
echo
python3 - "$out" <<'PY'
import json, statistics, sys

rows = {}
runs = [b for b in json.load(open(sys.argv[1]))["benchmarks"] if b.get("run_type") == "iteration"]
for b in sorted(runs, key=lambda b: b["family_index"]):  # the order they were registered in
    rows.setdefault(b["run_name"], []).append(b["cpu_time"] * 1000.0 / 512)  # µs per block -> ns per frame

medians = {name: statistics.median(times) for name, times in rows.items()}
steady = medians["automation/steady"]
print("| moved every block | ns per frame (median) | ÷ steady |")
print("|---|---|---|")
for name, median in medians.items():
    print(f"| {name.split('/', 1)[1]} | {median:.1f} | {median / steady:.2f} |")
PY
