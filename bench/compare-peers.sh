#!/usr/bin/env bash
# Zelmor's processing cost side by side with peer LV2 plugins from Debian, in one run.
#
#   bash bench/compare-peers.sh            (as root it installs what is missing with apt)
#
# Every plugin runs in our own offline LV2 host (bench/peers/PeerHost.cpp) on the same generated
# input: 60 s of stereo pink noise plus a sine sweep at 48 kHz, peaks at -6 dBFS, blocks of 512.
# Printed per plugin: the realtime factor (seconds of audio per second of CPU; best and median of
# 5 runs) and, from callgrind on the first 5 s, instructions per stereo frame, which stay steady
# on a shared machine. Then the cost of getting ready to play and of the idle editor.
#   BASELINE=<git revision> bash bench/compare-peers.sh
# also builds that revision's plugin in a worktree beside this one and measures it in the same
# run, for a before-and-after from one run of the same host on the same machine (a revision
# from before the LV2 parameters were ports gets the same settings as patch messages).
# Not part of CI: it takes several minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
needPackages compare-peers lsp-plugins-lv2 x42-plugins calf-plugins valgrind liblilv-dev lilv-utils lv2file xvfb xauth
buildBench Zelmor_LV2 Zelmor_Standalone zelmor-peerhost zelmor-bench

export LV2_PATH="$PWD/$build/Zelmor_artefacts/Release/LV2:/usr/lib/lv2"
host="$PWD/$build/bench/zelmor-peerhost"
zelmor=https://quorvell.audio/plugins/zelmor
seconds=60 runs=5 profiled=5 rate=48000

# Debian 12's valgrind cannot decode the AVX2 clones GCC emits; a newer callgrind can
# (ZELMOR_CALLGRIND, or the one in ../shared/tools), else the counts are of the baseline code.
callgrind=("${ZELMOR_CALLGRIND:-$PWD/../shared/tools/valgrind/callgrind}")
if [[ ! -x "${callgrind[0]}" ]]; then
    echo "no newer callgrind at ${callgrind[0]}: counting with Debian's valgrind, under which the AVX2 clones cannot run" >&2
    callgrind=(valgrind --tool=callgrind)
fi

engaged="tract=1 gain=12 soft=1 amt=1 thres=-24 hpf=80 air=6 lift=6"
configs=(
  "Zelmor, defaults|$zelmor"
  "Zelmor, everything engaged|$zelmor $engaged"
  "LSP Limiter Stereo, oversampling Full x4|http://lsp-plug.in/plugins/lv2/limiter_stereo ovs=16"
  "x42-dpl stereo, true peak|http://gareus.org/oss/lv2/dpl#stereo truepeak=1"
  "Calf Saturator|http://calf.sourceforge.net/plugins/Saturator"
  "Calf Limiter, oversampling 4x|http://calf.sourceforge.net/plugins/Limiter oversampling=4"
)

# The baseline's bundle comes first on its rows' LV2_PATH, so the host finds it under the same URI.
baselinePath=
if [[ -n "${BASELINE:-}" ]]; then
    revision=$(git rev-parse --short "$BASELINE")
    tree="$PWD/../zelmor-baseline-$revision"
    [[ -d "$tree" ]] || git worktree add --detach "$tree" "$revision" >/dev/null
    (cd "$tree" && useCompilerCache "$PWD" &&
     cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DZELMOR_BUILD_PLUGIN=ON -DZELMOR_BUILD_TOOLS=OFF \
           -DZELMOR_BUILD_MANUAL=OFF -DZELMOR_BUILD_TESTS=OFF >/dev/null &&
     cmake --build build-bench --target Zelmor_LV2 >/dev/null)
    baselinePath="$tree/build-bench/Zelmor_artefacts/Release/LV2:/usr/lib/lv2"
    baselineEngaged=$engaged
    if ! LV2_PATH="$baselinePath" lv2info "$zelmor" | grep -q 'Symbol: *tract$'; then
        baselineEngaged=$(sed 's/\([a-z]*=\)/@\1/g' <<<"$engaged")
    fi
    configs=("Zelmor $revision, defaults|$zelmor|$baselinePath" "Zelmor $revision, everything engaged|$zelmor $baselineEngaged|$baselinePath" "${configs[@]}")
fi

echo "Run on $(date -u '+%Y-%m-%d %H:%M UTC'), $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores"
echo
echo "| plugin | realtime factor, best | median | instructions per stereo frame | output peak dBFS |"
echo "|---|---|---|---|---|"
for config in "${configs[@]}"; do
    IFS='|' read -r name arguments path <<<"$config"
    read -r -a args <<<"$arguments"
    path=${path:-$LV2_PATH}
    read -r best median peak < <(LV2_PATH="$path" "$host" --runs "$runs" --seconds "$seconds" --rate "$rate" "${args[@]}")
    out=$(mktemp)
    LV2_PATH="$path" "${callgrind[@]}" --instr-atstart=no --callgrind-out-file="$out" \
        "$host" --runs 1 --seconds "$profiled" --rate "$rate" "${args[@]}" >/dev/null 2>&1
    refs=$(sed -n 's/^totals: *//p' "$out")
    rm -f "$out"
    perFrame=$(( refs / (profiled * rate) ))
    echo "| $name | ${best}x | ${median}x | $perFrame | $peak |"
done

# The same rows in lv2file, a host users run from the shell: CPU seconds of the whole program
# (reading and writing the files included) on the same signal, best of 3.
if command -v lv2file >/dev/null; then
    signal=$(mktemp --suffix .wav) rendered=$(mktemp --suffix .wav)
    "$host" --write-signal "$signal" --seconds "$seconds" --rate "$rate"
    echo
    echo "lv2file on the same $seconds s of audio (realtime factor from user + system CPU time, best of 3):"
    echo
    echo "| plugin | realtime factor |"
    echo "|---|---|"
    for config in "${configs[@]}"; do
        IFS='|' read -r name arguments path <<<"$config"
        read -r -a args <<<"$arguments"
        [[ "$arguments" == *@* ]] && continue   # patch messages: lv2file sets ports only
        ports=()
        for setting in "${args[@]:1}"; do ports+=(-p "${setting/=/:}"); done
        best= failed=
        for _ in 1 2 3; do
            # A plugin that crashes lv2file (a peer's did, here) gets a row that says so, and the
            # run goes on.
            if ! cpu=$( { TIMEFORMAT='%U %S'; time LV2_PATH="${path:-$LV2_PATH}" lv2file -i "$signal" -o "$rendered" "${ports[@]}" "${args[0]}" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'); then
                failed=yes
                break
            fi
            best=$(awk -v a="$cpu" -v b="${best:-1e9}" 'BEGIN { print (a < b ? a : b) }')
        done
        if [[ -n "$failed" ]]; then
            echo "| $name | lv2file failed |"
        else
            echo "| $name | $(awk -v s="$seconds" -v c="$best" 'BEGIN { printf "%.1fx", s / c }') |"
        fi
    done
    rm -f "$signal" "$rendered"
fi

echo
"$build/bench/zelmor-bench" --benchmark_filter='constructAndPrepare|prepareAgain' 2>/dev/null \
    | awk '/^(construct|prepare)/ { printf "%s: %s %s per call\n", $1, $4, $5 }'

# The standalone's editor, idle under Xvfb: CPU time over 20 s after it has settled.
home=$(mktemp -d)
HOME="$home" xvfb-run -a -s "-screen 0 1280x800x24" "$build/Zelmor_artefacts/Release/Standalone/Zelmor" >/dev/null 2>&1 &
sleep 8
pid=$(pgrep -n -f "Release/Standalone/Zelmor" || true)
if [[ -n "$pid" ]]; then
    ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
    before=$(ticks "$pid"); sleep 20; after=$(ticks "$pid")
    hz=$(getconf CLK_TCK)
    echo "editor idle (standalone under Xvfb): $(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f", 100 * t / hz / 20 }') % of one core"
    kill -TERM "$pid" 2>/dev/null || true
fi
wait || true
rm -rf "$home"
