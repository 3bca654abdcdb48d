#!/usr/bin/python3
"""Writes the menu bar's three vector sheets into resources/.

The words are glyph outlines taken from DejaVu Sans Condensed Bold (Debian's fonts-dejavu-extra),
so the sheets look the same on every machine whatever fonts it has. Needs python3-fonttools.

    /usr/bin/python3 tools/artwork/make_menu_art.py [FONT]
"""

import pathlib
import sys

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"
OUT = pathlib.Path(__file__).resolve().parents[2] / "resources"

TEXT = "#7f7f7f"        # glyph fill
SEPARATOR = "#808080"   # 1 px vertical lines between the keys
TOP, BOTTOM = 10.0, 20.0  # words: capitals from y 10 to y 20


def fmt(value):
    return ("%.3f" % value).rstrip("0").rstrip(".")


class Glyphs:
    def __init__(self, path):
        self.font = TTFont(path)
        self.glyphs = self.font.getGlyphSet()
        self.cmap = self.font.getBestCmap()
        self.cap_height = self.bounds("H")[3]

    def advance(self, char):
        return self.glyphs[self.cmap[ord(char)]].width

    def bounds(self, char):
        glyph = self.font["glyf"][self.cmap[ord(char)]]
        return glyph.xMin, glyph.yMin, glyph.xMax, glyph.yMax

    def outline(self, char, scale, x, baseline):
        """SVG path data of one glyph, scaled and placed with its origin at (x, baseline)."""
        pen = SVGPathPen(None, ntos=fmt)
        self.glyphs[self.cmap[ord(char)]].draw(TransformPen(pen, (scale, 0, 0, -scale, x, baseline)))
        return pen.getCommands()

    def word(self, text, left, right):
        """A word of capitals from y 10 to 20, centred between left and right."""
        scale = (BOTTOM - TOP) / self.cap_height
        width = sum(self.advance(c) for c in text) * scale
        x = left + (right - left - width) / 2.0
        parts = []
        for c in text:
            parts.append(self.outline(c, scale, x, BOTTOM))
            x += self.advance(c) * scale
        return "".join(parts)

    def sign(self, char, left, right, top, bottom):
        """One sign whose outline spans exactly top to bottom, centred between left and right."""
        x_min, y_min, x_max, y_max = self.bounds(char)
        scale = (bottom - top) / (y_max - y_min)
        x = (left + right) / 2.0 - (x_min + x_max) / 2.0 * scale
        return self.outline(char, scale, x, bottom + y_min * scale)


def svg(width, height, body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%s" height="%s" viewBox="0 0 %s %s">\n%s</svg>\n'
            % (fmt(width), fmt(height), fmt(width), fmt(height), body))


def separators(xs):
    return "".join('<line x1="%s" y1="0" x2="%s" y2="30" stroke="%s" stroke-width="1"/>\n' % (fmt(x), fmt(x), SEPARATOR)
                   for x in xs)


def main():
    glyphs = Glyphs(sys.argv[1] if len(sys.argv) > 1 else FONT)

    undo_redo = '<path fill="%s" d="%s%s"/>\n' % (TEXT, glyphs.word("UNDO", 0, 60), glyphs.word("REDO", 60, 120))
    undo_redo += separators([60, 120])

    presets = '<path fill="%s" d="%s%s%s%s%s%s"/>\n' % (
        TEXT,
        glyphs.word("PRESETS", 0, 80),
        glyphs.sign("<", 80, 120, 12.3, 19.0),
        glyphs.sign(">", 120, 160, 12.3, 19.0),
        glyphs.word("LOAD", 160, 220),
        glyphs.word("SAVE", 220, 280),
        glyphs.sign("?", 280, 320, TOP, BOTTOM))
    presets += separators([0.124, 80.124, 120.124, 160.124, 220.124, 280.124])

    box = ('<rect x="0" y="0" width="1060" height="30" fill="none" stroke="%s" '
           'stroke-width="1.1678" stroke-miterlimit="10"/>\n' % TEXT)

    OUT.mkdir(exist_ok=True)
    (OUT / "menuBar_undoRedo.svg").write_text(svg(120, 30, undo_redo))
    (OUT / "menuBar_presets.svg").write_text(svg(320.125, 30, presets))
    (OUT / "menuBar_box.svg").write_text(svg(1060, 30, box))


if __name__ == "__main__":
    main()
