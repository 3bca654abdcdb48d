#!/usr/bin/env bash
# The cost of every block, not just the mean: real-time audio fails on its slowest block.
#
#   bash bench/block-times.sh            (as root it installs what is missing with apt)
#
# Runs Zelmor and the peers of bench/compare-peers.sh in our offline LV2 host
# (bench/peers/PeerHost.cpp) at 48 kHz in blocks of 64 frames, over 105,000 blocks (140 s of the
# same generated signal), and times each run() call on its own (steady clock, the first 100
# blocks left out), on a thread with real-time priority. Prints the median, p99, p99.9 and
# maximum in microseconds for: Zelmor at its defaults and engaged; engaged while a second thread
# keeps moving every parameter; the blocks that carry parameter changes (every 16th block: one
# parameter, a different one each time, or all eighteen at once) against the blocks around them;
# each peer; and a fixed piece of arithmetic, which shows what the machine itself adds. Once as one pass, and once as
# each block's shortest time over three passes of the same signal, which leaves out the
# interrupts that hit a block at random and keeps what the block's own work costs.
# Then 32 instances in one process, each on its own signal, engaged, against 32 of LSP Limiter
# 4x: the CPU they take, the worst block (all 32 in turn) and the memory per instance.
# The distributions are plotted to docs/images/block-times.png (gnuplot, bench/block-times.gp).
# Not part of CI: it takes a few minutes, and timing on a shared machine is noisy.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
needPackages block-times lsp-plugins-lv2 x42-plugins calf-plugins liblilv-dev lilv-utils gnuplot-nox
buildBench Zelmor_LV2 zelmor-peerhost

export LV2_PATH="$PWD/$build/Zelmor_artefacts/Release/LV2:/usr/lib/lv2"
host="$PWD/$build/bench/zelmor-peerhost"
data="$build/block-times"
mkdir -p "$data"
zelmor=https://quorvell.audio/plugins/zelmor
engaged="tract=1 gain=12 soft=1 amt=1 thres=-24 hpf=80 air=6 lift=6"
lsp="http://lsp-plug.in/plugins/lv2/limiter_stereo ovs=16"
blocks=(--block 64 --rate 48000 --seconds 140)

echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
row() { awk -v name="$1" '{ printf "| %s | %.2f | %.2f | %.2f | %.1f | %.2f |\n", name, $1, $2, $3, $4, $3 / $1 }'; }
header() { echo; echo "$1"; echo; echo "| case | median µs | p99 | p99.9 | max | p99.9 / median |"; echo "|---|---|---|---|---|---|"; }

# name|file|arguments
cases=(
  "Zelmor, defaults|zelmor-defaults|$zelmor"
  "Zelmor, engaged|zelmor-engaged|$zelmor $engaged"
  "Zelmor, engaged, one change every 16 blocks|zelmor-changes|--change-every 16 $zelmor $engaged"
  "Zelmor, engaged, all 18 parameters at once every 16 blocks|zelmor-all-changes|--change-every 16 --all $zelmor $engaged"
  "LSP Limiter Stereo, oversampling Full x4|lsp-limiter|$lsp"
  "x42-dpl stereo, true peak|x42-dpl|http://gareus.org/oss/lv2/dpl#stereo truepeak=1"
  "Calf Saturator|calf-saturator|http://calf.sourceforge.net/plugins/Saturator"
  "Calf Limiter, oversampling 4x|calf-limiter|http://calf.sourceforge.net/plugins/Limiter oversampling=4"
  "The machine alone: a fixed 5.4 µs of arithmetic in place of a plugin|spin|--spin 5.4 $zelmor"
)
measure() {
    local passes=$1 suffix=$2
    for entry in "${cases[@]}"; do
        IFS='|' read -r name file arguments <<<"$entry"
        read -r -a args <<<"$arguments"
        out=$("$host" "${blocks[@]}" --passes "$passes" --block-times "$data/$file$suffix.txt" "${args[@]}")
        head -1 <<<"$out" | row "$name"
        if grep -q '^changed' <<<"$out"; then
            grep '^changed' <<<"$out" | cut -d' ' -f2- | row "$name: the blocks that carry a change"
        fi
    done
}

header "One pass, as a host on this machine sees them (interrupts and the hypervisor included):"
measure 1 -raw
out=$("$host" "${blocks[@]}" --automate --block-times "$data/zelmor-automated-raw.txt" $zelmor $engaged)
head -1 <<<"$out" | row "Zelmor, engaged, every parameter automated from another thread"
grep '^changed' <<<"$out" | cut -d' ' -f2- | row "Zelmor, engaged, every parameter automated: the blocks that carry changes"

header "Each block's shortest time over three passes of the same signal (what the plugin itself costs):"
measure 3 ""

echo
echo "| 32 instances in one thread, engaged settings | CPU, % of one core | median block µs | worst block µs, one pass | worst block µs, shortest of three passes | memory per instance KiB |"
echo "|---|---|---|---|---|---|"
for entry in "Zelmor|zelmor-32|$zelmor $engaged" "LSP Limiter Stereo, oversampling Full x4|lsp-32|$lsp"; do
    IFS='|' read -r name file arguments <<<"$entry"
    read -r -a args <<<"$arguments"
    one=$("$host" --block 64 --rate 48000 --seconds 20 --instances 32 --block-times "$data/$file-raw.txt" "${args[@]}")
    three=$("$host" --block 64 --rate 48000 --seconds 20 --instances 32 --passes 3 --block-times "$data/$file.txt" "${args[@]}")
    read -r median _ _ worst <<<"$(head -1 <<<"$one")"
    read -r _ _ _ worstOfThree <<<"$(head -1 <<<"$three")"
    read -r _ cpu _ memory <<<"$(grep '^cpu' <<<"$one")"
    echo "| $name | $cpu | $median | $worst | $worstOfThree | $memory |"
done

# Each distribution as the share of blocks slower than a given time; blocks that carried a
# change on their own.
ccdf() { sort -g | awk '{ t[NR] = $1 } END { for (i = 1; i <= NR; ++i) print t[i], 1 - (i - 1) / NR }'; }
for file in "$data"/*.txt; do
    awk '$2 == 0' "$file" | ccdf >"${file%.txt}.ccdf"
    if awk '$2 == 1 { found = 1 } END { exit !found }' "$file"; then
        awk '$2 == 1' "$file" | ccdf >"${file%.txt}-changed.ccdf"
    fi
done
gnuplot -e "data='$data'; out='docs/images'" bench/block-times.gp
echo
echo "Plots: docs/images/block-times.png, docs/images/block-changes.png"
