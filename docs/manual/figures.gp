# The manual's plots, from the tables zelmor-curves writes. Called as
#   gnuplot -e "data='DIR'; out='DIR'; kind='pdf'" figures.gp    (or kind='png')
# Each figure is written as <out>/<name>.<kind>.

if (kind eq 'pdf') {
    set terminal pdfcairo size 5.2in,3.0in font "DejaVu Sans,9" linewidth 1.5
} else {
    set terminal pngcairo size 900,520 font "DejaVu Sans,11" linewidth 1.5
}

set grid lc rgb '#d0d0d0'
set key top left box opaque
set style line 1 lc rgb '#1f5fa8'
set style line 2 lc rgb '#c0392b'
set style line 3 lc rgb '#2e8b57'
set style line 4 lc rgb '#8e44ad'
set style line 5 lc rgb '#d68910'
set style line 6 lc rgb '#555555'

# The clipper
set output out.'/clipper.'.kind
set title "Clipper transfer curve (saturation 0 dB)"
set xlabel "input (full scale = 1)"
set ylabel "output (full scale = 1)"
set xrange [-5:5]
set yrange [-5:5]
plot data.'/clipper.dat' using 1:2 with lines ls 1 title "hard, at rest", \
     ''                  using 1:3 with lines ls 1 dt 2 title "hard, sagged", \
     ''                  using 1:4 with lines ls 2 title "soft, at rest", \
     ''                  using 1:5 with lines ls 2 dt 2 title "soft, sagged"

# The compressor
set output out.'/compressor.'.kind
set title "Compressor static curve (threshold -24 dB)"
set xlabel "input level (dBFS)"
set ylabel "output level (dBFS)"
set xrange [-60:6]
set yrange [-60:6]
set key top left
plot data.'/compressor.dat' using 1:2 with lines ls 6 title "amount 0", \
     ''                     using 1:3 with lines ls 1 title "amount 0.5", \
     ''                     using 1:4 with lines ls 2 title "amount 1"

# The filters
set logscale x
set xrange [10:20000]
set xlabel "frequency (Hz)"
set ylabel "gain (dB)"

set output out.'/lowcut.'.kind
set title "Low cut"
set yrange [-48:6]
set key bottom right
plot data.'/filters.dat' using 1:2 with lines ls 1 title "20 Hz", \
     ''                  using 1:3 with lines ls 2 title "80 Hz", \
     ''                  using 1:4 with lines ls 3 title "200 Hz"

set output out.'/shelves.'.kind
set title "Air and bass lift at their extremes"
set yrange [-14:14]
set key bottom left
plot data.'/filters.dat' using 1:5 with lines ls 1 title "air +12 dB", \
     ''                  using 1:6 with lines ls 1 dt 2 title "air -12 dB", \
     ''                  using 1:7 with lines ls 2 title "bass lift +12 dB"

set output out.'/transformer.'.kind
set title "Input transformer, -12 dBFS sine"
set yrange [-30:6]
set key bottom right
plot data.'/transformer.dat' using 1:2 with linespoints ls 1 pt 7 ps 0.4 title "tuning 10 Hz, impedance 0", \
     ''                      using 1:3 with linespoints ls 2 pt 7 ps 0.4 title "tuning 80 Hz, impedance 0", \
     ''                      using 1:4 with linespoints ls 1 dt 2 pt 6 ps 0.4 title "tuning 10 Hz, impedance 1", \
     ''                      using 1:5 with linespoints ls 2 dt 2 pt 6 ps 0.4 title "tuning 80 Hz, impedance 1"

# The harmonics
unset logscale x
set output out.'/harmonics.'.kind
set title "Harmonics of a full-scale 100 Hz sine through the saturation"
set xlabel "harmonic"
set ylabel "level (dBFS)"
set xrange [0.5:10.5]
set yrange [-140:5]
set xtics 1
set key top right
set style fill solid 0.8 border -1
# Bars rise from the floor of the plot, so the louder a harmonic the taller its bar.
floor = -140
plot data.'/harmonics.dat' using ($1-0.27):2:($1-0.39):($1-0.15):(floor):2 with boxxyerror ls 6 title "saturation 0 dB", \
     ''                    using ($1):3:($1-0.12):($1+0.12):(floor):3 with boxxyerror ls 1 title "10 dB", \
     ''                    using ($1+0.27):4:($1+0.15):($1+0.39):(floor):4 with boxxyerror ls 2 title "20 dB"
