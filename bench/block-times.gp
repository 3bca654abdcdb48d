# The distributions of bench/block-times.sh, from the sorted block times it writes. Called as
#   gnuplot -e "data='DIR'; out='DIR'" block-times.gp
set terminal pngcairo size 900,520 font "DejaVu Sans,11" linewidth 1.5
set grid lc rgb '#d0d0d0'
set key top right box opaque
set logscale xy
set format y "10^{%L}"
set xlabel "time of one block of 64 frames (µs)"
set ylabel "share of blocks that take longer"
set yrange [5e-6:1]
set style line 1 lc rgb '#1f5fa8'
set style line 2 lc rgb '#c0392b'
set style line 3 lc rgb '#2e8b57'
set style line 4 lc rgb '#8e44ad'
set style line 5 lc rgb '#d68910'
set style line 6 lc rgb '#555555'

set output out.'/block-times.png'
set title "Block times at 48 kHz, 64 frames, 105,000 blocks: shortest of three passes"
plot data.'/zelmor-defaults.ccdf'  using 1:2 with lines ls 1 dt 2 title "Zelmor, defaults", \
     data.'/zelmor-engaged.ccdf'   using 1:2 with lines ls 1 title "Zelmor, engaged", \
     data.'/lsp-limiter.ccdf'      using 1:2 with lines ls 2 title "LSP Limiter 4x", \
     data.'/x42-dpl.ccdf'          using 1:2 with lines ls 3 title "x42-dpl, true peak", \
     data.'/calf-saturator.ccdf'   using 1:2 with lines ls 4 title "Calf Saturator", \
     data.'/calf-limiter.ccdf'     using 1:2 with lines ls 5 title "Calf Limiter 4x", \
     data.'/zelmor-engaged-raw.ccdf' using 1:2 with lines ls 1 lw 0.5 title "Zelmor, engaged, one pass", \
     data.'/spin-raw.ccdf'         using 1:2 with lines ls 6 lw 0.5 title "fixed 5.4 µs of arithmetic, one pass"

set output out.'/block-changes.png'
set title "Zelmor engaged: blocks with parameter changes"
set key bottom left
plot data.'/zelmor-engaged.ccdf'          using 1:2 with lines ls 1 title "no changes", \
     data.'/zelmor-changes-changed.ccdf'  using 1:2 with lines ls 2 title "one change every 16 blocks: the blocks that carry it", \
     data.'/zelmor-all-changes-changed.ccdf' using 1:2 with lines ls 3 title "all 18 parameters at once: the blocks that carry them", \
     data.'/zelmor-automated-raw-changed.ccdf' using 1:2 with lines ls 4 title "every parameter automated (one pass): the blocks that carry changes", \
     data.'/zelmor-automated-raw.ccdf'        using 1:2 with lines ls 4 dt 2 title "every parameter automated (one pass): the blocks in between"
