#!/usr/bin/env python3
"""Writes tiny TrueType fonts, one per family given, for the font tests.

usage: make_test_fonts.py OUTPUT_DIR "Family[:Style]"...
       make_test_fonts.py --tree OUTPUT_DIR
Each font is written as OUTPUT_DIR/<family without blanks>-<style>.ttf and holds a square glyph
for "A" only. An "fonts.conf" that lists no system folder is written too, so that a test sees
only the fonts it loads itself.

--tree writes font folders for the scan of installed fonts, each OUTPUT_DIR/<set>/fonts:
  main/fonts    TreeSans Regular and Bold, a collection (.ttc, its first face "TreeCollection"),
                a CFF font (.otf, "TreeCff"), a text file named .ttf, a collection named .otc and
                a font in a subfolder (neither is scanned)
  second/fonts  a second file of TreeSans Regular (adds no face)
  nostyle/fonts a font whose style name is empty ("TreeNoStyle")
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


def build_font(family, style, cff=False):
    builder = FontBuilder(1000, isTTF=not cff)
    builder.setupGlyphOrder([".notdef", "A"])
    builder.setupCharacterMap({0x41: "A"})
    if cff:
        from fontTools.pens.t2CharStringPen import T2CharStringPen
        charstrings = {}
        for name in (".notdef", "A"):
            pen = T2CharStringPen(600, None)
            pen.moveTo((100, 0))
            pen.lineTo((100, 700))
            pen.lineTo((500, 700))
            pen.lineTo((500, 0))
            pen.closePath()
            charstrings[name] = pen.getCharString()
        builder.setupCFF(family.replace(" ", ""), {"FullName": family}, charstrings, {})
    else:
        builder.setupGlyf({".notdef": square(), "A": square()})
    builder.setupHorizontalMetrics({".notdef": (600, 100), "A": (600, 100)})
    builder.setupHorizontalHeader(ascent=800, descent=-200)
    builder.setupNameTable({"familyName": family, "styleName": style})
    builder.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200,
                     usWeightClass=700 if style == "Bold" else 400)
    builder.setupPost()
    return builder


def write_font(path, family, style):
    build_font(family, style).save(path)


def write_tree(out):
    main = os.path.join(out, "main", "fonts")
    second = os.path.join(out, "second", "fonts")
    nostyle = os.path.join(out, "nostyle", "fonts")
    for folder in (main, os.path.join(main, "sub"), second, nostyle):
        os.makedirs(folder, exist_ok=True)
    write_font(os.path.join(main, "TreeSans-Regular.ttf"), "TreeSans", "Regular")
    write_font(os.path.join(main, "TreeSans-Bold.ttf"), "TreeSans", "Bold")
    build_font("TreeCff", "Regular", cff=True).save(os.path.join(main, "TreeCff.otf"))
    from fontTools.ttLib import TTCollection
    collection = TTCollection()
    collection.fonts = [build_font("TreeCollection", "Regular").font,
                        build_font("TreeCollection Second", "Regular").font]
    collection.save(os.path.join(main, "Collection.ttc"))
    collection.save(os.path.join(main, "Ignored.otc"))
    with open(os.path.join(main, "NotAFont.ttf"), "w", encoding="utf-8") as text:
        text.write("not a font\n")
    write_font(os.path.join(main, "sub", "TreeHidden-Regular.ttf"), "TreeHidden", "Regular")
    write_font(os.path.join(second, "TreeSansCopy-Regular.ttf"), "TreeSans", "Regular")
    write_font(os.path.join(nostyle, "TreeNoStyle.ttf"), "TreeNoStyle", "")


def main():
    if sys.argv[1] == "--tree":
        write_tree(sys.argv[2])
        return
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
