#!/usr/bin/env bash
# The standalone's editor, open and idle with no audio, on X servers that do and do not report a
# refresh rate:
#   Xorg with the dummy video driver and a 60 Hz mode, as a real desktop has it;
#   Xvfb, which reports none, so JUCE's vertical-blank timer falls back to 100 Hz.
# Printed per server: the refresh rate xrandr reports and the standalone's CPU over 30 s after it
# has settled (three runs), then, from callgrind on Xorg, the share of the idle instructions that
# run in Zelmor's own code against JUCE's and the system's libraries.
#
#   bash bench/idle-editor.sh          (as root: installs what is missing, and Xorg needs root)
# Not part of CI: it takes a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

source bench/common.sh
needPackages idle-editor xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils xvfb xauth valgrind
buildBench Zelmor_Standalone
standalone="$PWD/$build/Zelmor_artefacts/Release/Standalone/Zelmor"

work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
cat > "$work/dummy.conf" <<'CONF'
Section "Device"
    Identifier "card"
    Driver "dummy"
    VideoRam 64000
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 30-80
    VertRefresh 50-75
    Modeline "1280x800_60" 83.50 1280 1352 1480 1680 800 803 809 831 -hsync +vsync
EndSection
Section "Screen"
    Identifier "screen"
    Device "card"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Modes "1280x800_60"
    EndSubSection
EndSection
CONF

display=:73
startServer() {
    case $1 in
        xorg) Xorg "$display" -config "$work/dummy.conf" -noreset -nolisten tcp -logfile "$work/xorg.log" >/dev/null 2>&1 & ;;
        xvfb) Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 & ;;
    esac
    server=$!
    for _ in $(seq 50); do DISPLAY=$display xrandr >/dev/null 2>&1 && return; sleep 0.2; done
    echo "idle-editor: the $1 server did not start" >&2; exit 1
}

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)

for kind in xorg xvfb; do
    startServer $kind
    rate=$(DISPLAY=$display xrandr 2>/dev/null | awk '/\*/ { for (i = 2; i <= NF; ++i) if ($i ~ /\*/) { gsub(/[*+]/, "", $i); print $i } }' | head -1)
    for run in 1 2 3; do
        mkdir -p "$work/home"
        DISPLAY=$display HOME="$work/home" "$standalone" >/dev/null 2>&1 &
        app=$!
        sleep 8
        before=$(ticks $app); sleep 30; after=$(ticks $app)
        echo "$kind (refresh ${rate:-none reported} Hz) run $run: $(awk -v t=$((after - before)) -v hz="$hz" 'BEGIN { printf "%.2f", 100 * t / hz / 30 }') % of one core"
        kill -TERM $app; wait $app 2>/dev/null || true
    done
    kill $server; wait $server 2>/dev/null || true
done

# Where the idle instructions go: callgrind on Xorg, counters zeroed once the editor has settled
# and dumped 30 s later. Our own code runs only from its timers (the editor's description strip,
# the meters, the program's edit mark, the standalone's own), so their inclusive cost, the JUCE
# drawing they ask for included, is what Zelmor adds to JUCE's idle floor (its timer thread,
# message loop and desktop polling).
startServer xorg
DISPLAY=$display HOME="$work/home" valgrind --tool=callgrind --callgrind-out-file="$work/idle.out" "$standalone" >/dev/null 2>&1 &
app=$!
sleep 25; callgrind_control -z $app >/dev/null
sleep 30; callgrind_control -d $app >/dev/null
sleep 2
kill -TERM $app; wait $app 2>/dev/null || true
kill $server; wait $server 2>/dev/null || true
callgrind_annotate --inclusive=yes --threshold=100 "$work"/idle.out.1 2>/dev/null | awk '
    / PROGRAM TOTALS/ { gsub(/,/, "", $1); total = $1 }
    # a timer of ours, called directly or through a thunk (the larger of the two counts once)
    match($0, /\?\?\?:(non-virtual thunk to )?[^ ]*::timerCallback\(\)/) {
        name = substr($0, RSTART + 4, RLENGTH - 4); sub(/^non-virtual thunk to /, "", name)
        if (name ~ /^juce::/) next
        count = $1; gsub(/,/, "", count)
        if (count + 0 > cost[name] + 0) cost[name] = count
    }
    END {
        for (name in cost) { own += cost[name]; list = list sprintf("\n  %-55s %6.2f %%", name, 100 * cost[name] / total) }
        printf "idle instructions over 30 s on Xorg: %.1f million (%.2f million a second); our timers and what they draw: %.1f %%%s\n",
               total / 1e6, total / 30e6, 100 * own / total, list
    }'
