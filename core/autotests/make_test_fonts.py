#!/usr/bin/env python3
"""Writes tiny TrueType fonts, one per family given, for the font tests.

usage: make_test_fonts.py OUTPUT_DIR "Family[:Style]"...
Each font is written as OUTPUT_DIR/<family without blanks>-<style>.ttf and holds a square glyph
for "A" only. An "fonts.conf" that lists no system folder is written too, so that a test sees
only the fonts it loads itself.
"""
import os
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen


def square():
    pen = TTGlyphPen(None)
    pen.moveTo((100, 0))
    pen.lineTo((100, 700))
    pen.lineTo((500, 700))
    pen.lineTo((500, 0))
    pen.closePath()
    return pen.glyph()


def write_font(path, family, style):
    builder = FontBuilder(1000, isTTF=True)
    builder.setupGlyphOrder([".notdef", "A"])
    builder.setupCharacterMap({0x41: "A"})
    builder.setupGlyf({".notdef": square(), "A": square()})
    builder.setupHorizontalMetrics({".notdef": (600, 100), "A": (600, 100)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": family, "styleName": style})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                     usWeightClass=700 if style == "Bold" else 400)
    builder.setupPost()
    builder.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for spec in sys.argv[2:]:
        family, _, style = spec.partition(":")
        style = style or "Regular"
        write_font(os.path.join(out, family.replace(" ", "") + "-" + style + ".ttf"), family, style)
    with open(os.path.join(out, "fonts.conf"), "w", encoding="utf-8") as conf:
        conf.write('<?xml version="1.0"?>\n<!DOCTYPE fontconfig SYSTEM "fonts.dtd">\n'
                   "<fontconfig>\n  <cachedir>" + os.path.join(out, "cache") + "</cachedir>\n"
                   "</fontconfig>\n")


if __name__ == "__main__":
    main()
