#!/usr/bin/env bash
# Builds "Zelmor User Manual.pdf" and the plots it shows.
#
#   build-manual.sh ZELMOR_CURVES OUTPUT_FOLDER VERSION
#
# OUTPUT_FOLDER gets data/ (the tables zelmor-curves measures on the engine), figures/ (each plot
# as PDF for the manual and PNG for the web pages) and the manual itself. Needs gnuplot, groff
# (with gropdf), ghostscript and poppler's pdfinfo.
set -euo pipefail

curves=$1
out=$2
version=$3
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$out/data" "$out/figures" "$out/cairo"

"$curves" "$out/data"
gnuplot -e "data='$out/data'; out='$out/figures'; kind='png'" "$here/figures.gp"
gnuplot -e "data='$out/data'; out='$out/cairo'; kind='pdf'" "$here/figures.gp"

# groff's PDF writer reads PDF 1.3 pictures, not the object streams cairo writes.
for figure in "$out"/cairo/*.pdf; do
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -dCompatibilityLevel=1.3 \
       -sOutputFile="$out/figures/$(basename "$figure")" "$figure"
done

# -U lets the picture macro ask pdfinfo for each figure's size; the source is our own.
manual="$out/Zelmor User Manual.pdf"
(cd "$out/figures" && groff -U -ms -p -t -Tpdf -dpaper=a4 -P-pa4 -dZelmorVersion="$version" "$here/manual.ms") > "$manual.part"

pages=$(pdfinfo "$manual.part" | sed -n 's/^Pages: *//p')
if [[ -z "$pages" || "$pages" -lt 2 ]]; then
    echo "build-manual: the manual came out unreadable or empty" >&2
    exit 1
fi
mv "$manual.part" "$manual"
echo "build-manual: $manual, $pages pages"
