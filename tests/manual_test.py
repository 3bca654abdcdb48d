"""The user manual and its plots come out of the build complete: a readable PDF with every
section, each figure as PDF and PNG, and plot data that is finite and shows what the engine
does at a few points anyone can check by hand.

    manual_test.py BUILD_FOLDER
"""

import math
import pathlib
import subprocess
import sys

FIGURES = ("clipper", "compressor", "lowcut", "shelves", "transformer", "harmonics")
SECTIONS = ("Getting started", "Signal flow", "The controls", "The meters", "The menu bar",
            "Presets and programs", "Undo, reset and randomise", "The renderer",
            "Latency and bypass", "The curves", "Troubleshooting")


def table(path):
    rows = []
    for line in path.read_text().splitlines():
        if line.startswith("#") or not line.strip():
            continue
        rows.append([float(cell) for cell in line.split()])
    return rows


def main():
    folder = pathlib.Path(sys.argv[1]) / "manual"
    manual = folder / "Zelmor User Manual.pdf"
    problems = []

    info = subprocess.run(["pdfinfo", str(manual)], capture_output=True, text=True)
    pages = next((int(line.split()[-1]) for line in info.stdout.splitlines() if line.startswith("Pages:")), 0)
    if info.returncode != 0 or pages < 5:
        problems.append("the manual is unreadable or short: %d pages" % pages)

    text = subprocess.run(["pdftotext", "-layout", str(manual), "-"], capture_output=True, text=True).stdout
    problems += ["the manual has no section '%s'" % s for s in SECTIONS if s not in text]

    for name in FIGURES:
        png = folder / "figures" / (name + ".png")
        pdf = folder / "figures" / (name + ".pdf")
        if not png.is_file() or not png.read_bytes().startswith(b"\x89PNG") or png.stat().st_size < 10000:
            problems.append("figure %s.png is missing or nearly empty" % name)
        if not pdf.is_file() or not pdf.read_bytes().startswith(b"%PDF-1.3"):
            problems.append("figure %s.pdf is missing or not PDF 1.3" % name)

    data = {name: table(folder / "data" / (name + ".dat")) for name in
            ("clipper", "compressor", "filters", "transformer", "harmonics")}
    for name, rows in data.items():
        if len(rows) < 10 or not all(math.isfinite(v) for row in rows for v in row):
            problems.append("plot data %s is short or not finite" % name)

    # A few points to check by hand: the hard clipper at rest holds +5 at its positive level
    # (0.286713 / 0.0914226 in input units); full compression holds -6 dBFS at the -24 dB
    # threshold; the 200 Hz low cut is far down at 20 Hz; 20 dB of saturation raises the third
    # harmonic against the fundamental by far more than 20 dB.
    clip = {round(row[0], 3): row for row in data["clipper"]}
    if abs(clip[5.0][1] - 0.286713 / 0.0914226) > 1e-3:
        problems.append("hard clipper at rest gives %g for +5" % clip[5.0][1])
    compressor = {round(row[0]): row for row in data["compressor"]}
    if abs(compressor[-6][3] - (-24.0)) > 1.0 or abs(compressor[-6][1] - (-6.0)) > 1e-6:
        problems.append("compressor curve at -6 dBFS: %s" % compressor[-6])
    filters = min(data["filters"], key=lambda row: abs(row[0] - 20.0))
    if filters[3] > -30.0:
        problems.append("200 Hz low cut only %g dB at %g Hz" % (filters[3], filters[0]))
    first, third = data["harmonics"][0], data["harmonics"][2]
    if third[3] - first[3] < third[1] - first[1] + 20.0:
        problems.append("20 dB of saturation makes no stronger 3rd harmonic: %s, %s" % (first, third))

    # Every control has its row in the manual's table, under the name hosts show: a new
    # parameter is not done until it is described.
    source = (pathlib.Path(__file__).resolve().parent.parent / "docs" / "manual" / "manual.ms").read_text()
    listing = subprocess.run([str(pathlib.Path(sys.argv[1]) / "zelmor-render"), "--list-params"],
                             capture_output=True, text=True, timeout=60).stdout
    names = [line.split("\t")[1] for line in listing.splitlines() if line.count("\t") >= 3]
    if len(names) < 2:
        problems.append("zelmor-render lists no parameters: %r" % listing)
    problems += ["the manual's controls table has no row for [%s]" % name for name in names if "[%s]" % name not in source]

    for problem in problems:
        print("FAIL " + problem)
    if not problems:
        print("manual: %d pages, %d figures, %d plot tables" % (pages, len(FIGURES), len(data)))
    return 1 if problems else 0


sys.exit(main())
