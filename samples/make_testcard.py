#!/usr/bin/env python3
"""Writes the test cards: testcard.png (640 x 480, the picture camgrab shows
when no file is named), testcard-641x479.png, testcard-1280x720.png and
testcard-1920x1080.png.

Everything on a card answers one question at a glance:
  - the white corner marker and its label: is the frame upside down or mirrored?
  - the labelled red, green and blue bars: are the channels in the right order?
  - the diagonal from corner to corner: are the rows padded? A host that takes
    rows of width * 3 bytes as padded to 4 shears it (641 x 479, whose rows of
    1,923 bytes are not a multiple of 4, shows this; the others do not).
  - the grey ramp and its 16 steps: are the levels kept (no gamma, no clipping)?
  - the one-pixel grid, border and line patches: is the frame scaled or cropped?

Only the standard library is used:
  python3 make_testcard.py [DIR]                  # the shipped cards, in DIR or beside this script
  python3 make_testcard.py WIDTH HEIGHT out.png   # one card of another size
The output is deterministic, so a regenerated card is byte-identical.
"""
import os
import struct
import sys
import zlib

# The shipped cards: (width, height, file name).
CARDS = [
    (640, 480, "testcard.png"),
    (641, 479, "testcard-641x479.png"),
    (1280, 720, "testcard-1280x720.png"),
    (1920, 1080, "testcard-1920x1080.png"),
]

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
BACKGROUND = (40, 40, 40)
GRID = (110, 110, 110)
RED = (255, 0, 0)
GREEN = (0, 255, 0)
BLUE = (0, 0, 255)

# A 5x7 bitmap font: just the glyphs the card writes.
FONT = {
    " ": ["     "] * 7,
    "0": [" ### ", "#   #", "#  ##", "# # #", "##  #", "#   #", " ### "],
    "1": ["  #  ", " ##  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "2": [" ### ", "#   #", "    #", "   # ", "  #  ", " #   ", "#####"],
    "3": [" ### ", "#   #", "    #", "  ## ", "    #", "#   #", " ### "],
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "7": ["#####", "    #", "   # ", "  #  ", " #   ", " #   ", " #   "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
    "9": [" ### ", "#   #", "#   #", " ####", "    #", "   # ", " ##  "],
    "A": [" ### ", "#   #", "#   #", "#####", "#   #", "#   #", "#   #"],
    "B": ["#### ", "#   #", "#   #", "#### ", "#   #", "#   #", "#### "],
    "C": [" ### ", "#   #", "#    ", "#    ", "#    ", "#   #", " ### "],
    "D": ["#### ", "#   #", "#   #", "#   #", "#   #", "#   #", "#### "],
    "E": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#####"],
    "F": ["#####", "#    ", "#    ", "#### ", "#    ", "#    ", "#    "],
    "G": [" ### ", "#   #", "#    ", "# ###", "#   #", "#   #", " ####"],
    "I": [" ### ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", " ### "],
    "L": ["#    ", "#    ", "#    ", "#    ", "#    ", "#    ", "#####"],
    "M": ["#   #", "## ##", "# # #", "# # #", "#   #", "#   #", "#   #"],
    "N": ["#   #", "##  #", "# # #", "#  ##", "#   #", "#   #", "#   #"],
    "O": [" ### ", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "P": ["#### ", "#   #", "#   #", "#### ", "#    ", "#    ", "#    "],
    "R": ["#### ", "#   #", "#   #", "#### ", "# #  ", "#  # ", "#   #"],
    "S": [" ####", "#    ", "#    ", " ### ", "    #", "    #", "#### "],
    "T": ["#####", "  #  ", "  #  ", "  #  ", "  #  ", "  #  ", "  #  "],
    "U": ["#   #", "#   #", "#   #", "#   #", "#   #", "#   #", " ### "],
    "X": ["#   #", "#   #", " # # ", "  #  ", " # # ", "#   #", "#   #"],
    "Y": ["#   #", "#   #", " # # ", "  #  ", "  #  ", "  #  ", "  #  "],
}


class Canvas:
    def __init__(self, width, height, colour):
        self.width, self.height = width, height
        self.rows = [[colour] * width for _ in range(height)]

    def rect(self, x, y, w, h, colour):
        for row in self.rows[max(y, 0):min(y + h, self.height)]:
            row[max(x, 0):min(x + w, self.width)] = [colour] * (min(x + w, self.width) - max(x, 0))

    def pixel(self, x, y, colour):
        self.rows[y][x] = colour

    @staticmethod
    def text_width(text, scale):
        return (len(text) * 6 - 1) * scale

    def text(self, x, y, text, scale, colour):
        for i, ch in enumerate(text):
            for gy, line in enumerate(FONT[ch]):
                for gx, bit in enumerate(line):
                    if bit == "#":
                        self.rect(x + (i * 6 + gx) * scale, y + gy * scale, scale, scale, colour)

    def centred_text(self, cx, y, text, scale, colour):
        self.text(cx - self.text_width(text, scale) // 2, y, text, scale, colour)

    def label(self, x, y, text, scale):
        """White text on a clear patch, so grid lines do not cross it."""
        self.rect(x - scale, y - scale, self.text_width(text, scale) + 2 * scale, 9 * scale, BACKGROUND)
        self.text(x, y, text, scale, WHITE)

    def centred_label(self, cx, y, text, scale):
        self.label(cx - self.text_width(text, scale) // 2, y, text, scale)


def draw_card(width, height):
    """The card's layout is that of 640 x 480, scaled by the smaller ratio and
    centred, so every element keeps its place and proportions."""
    k = min(width / 640, height / 480)

    def s(v):
        return int(v * k + 0.5)

    def ts(v):  # text scale: whole pixels a font dot
        return max(1, s(v))

    cx = width // 2
    oy = (height - s(480)) // 2  # centred vertically on cards wider than 4:3
    card = Canvas(width, height, BACKGROUND)

    # The grid: one-pixel lines every 32 pixels; the rest of the card is drawn
    # over it, so it shows only in the margins.
    for x in range(0, width, 32):
        card.rect(x, 0, 1, height, GRID)
    for y in range(0, height, 32):
        card.rect(0, y, width, 1, GRID)

    # A one-pixel white border: any cropping removes part of it.
    card.rect(0, 0, width, 1, WHITE)
    card.rect(0, height - 1, width, 1, WHITE)
    card.rect(0, 0, 1, height, WHITE)
    card.rect(width - 1, 0, 1, height, WHITE)

    # Colour bars, labelled with what a correct frame shows.
    bars = [(RED, "RED", WHITE), (GREEN, "GREEN", BLACK), (BLUE, "BLUE", WHITE)]
    bar_w, top, bar_h = s(192), oy + s(112), s(160)
    left = (width - bar_w * len(bars)) // 2
    for i, (colour, _, _) in enumerate(bars):
        card.rect(left + i * bar_w, top, bar_w, bar_h, colour)

    # The grey ramp: a smooth band over every level from 0 to 255, and 16
    # flat steps beneath it.
    level_w = max(1, s(2))
    ramp_w = 256 * level_w
    ramp_x, ramp_y = (width - ramp_w) // 2, oy + s(296)
    for level in range(256):
        card.rect(ramp_x + level_w * level, ramp_y, level_w, s(40), (level,) * 3)
    for step in range(16):
        level = step * 255 // 15
        card.rect(ramp_x + step * 16 * level_w, ramp_y + s(40), 16 * level_w, s(24), (level,) * 3)

    # Line pairs one pixel wide, vertical then horizontal: any resampling turns
    # them into a flat grey.
    patch_y, patch_w, patch_h = oy + s(408), s(96), s(48)
    vertical_x = cx - patch_w - s(8)
    horizontal_x = cx + s(8)
    card.rect(vertical_x, patch_y, patch_w, patch_h, BLACK)
    card.rect(horizontal_x, patch_y, patch_w, patch_h, BLACK)
    for i in range(0, patch_w, 2):
        card.rect(vertical_x + i, patch_y, 1, patch_h, WHITE)
    for i in range(0, patch_h, 2):
        card.rect(horizontal_x, patch_y + i, patch_w, 1, WHITE)

    # The diagonal from the top-left corner to the bottom-right one: white,
    # edged in black so it shows on every colour. Rows taken as padded shift
    # each row a little further than the last, and the line bends away from
    # the corner.
    for x in range(width):
        y = (2 * x * (height - 1) + width - 1) // (2 * (width - 1))
        card.rect(x, y - 1, 1, 3, BLACK)
    for x in range(width):
        card.pixel(x, (2 * x * (height - 1) + width - 1) // (2 * (width - 1)), WHITE)

    # The words go over the line, so they stay readable.
    for i, (_, label, ink) in enumerate(bars):
        card.centred_text(left + i * bar_w + bar_w // 2, top + (bar_h - 7 * ts(4)) // 2, label, ts(4), ink)
    label_y = ramp_y + s(70)
    card.label(ramp_x, label_y, "0", ts(2))
    card.label(ramp_x + ramp_w - Canvas.text_width("255", ts(2)), label_y, "255", ts(2))
    card.centred_label(cx, label_y, "GREY", ts(2))
    card.label(vertical_x - s(8) - Canvas.text_width("1PX", ts(2)), patch_y + s(17), "1PX", ts(2))
    card.centred_label(cx, oy + s(44), "FILECAMERA TEST CARD", ts(3))
    card.centred_label(cx, oy + s(76), "%d X %d" % (width, height), ts(2))

    # The corner marker: a white triangle whose right angle sits on pixel (0, 0).
    marker = s(56)
    for y in range(marker):
        card.rect(0, y, marker - y, 1, WHITE)
    card.label(s(64), s(12), "TOP LEFT", ts(2))
    return card


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def encode_png(card):
    raw = bytearray()
    for row in card.rows:
        raw.append(0)  # filter: none; flat areas compress well as they are
        for pixel in row:
            raw.extend(pixel)
    header = struct.pack(">IIBBBBB", card.width, card.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) == 4:
        cards = [(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3])]
    elif len(sys.argv) <= 2:
        folder = sys.argv[1] if len(sys.argv) == 2 else os.path.dirname(os.path.abspath(__file__))
        cards = [(w, h, os.path.join(folder, name)) for w, h, name in CARDS]
    else:
        sys.exit("usage: make_testcard.py [DIR] | WIDTH HEIGHT OUTPUT.png")
    for width, height, out in cards:
        with open(out, "wb") as f:
            f.write(encode_png(draw_card(width, height)))


if __name__ == "__main__":
    main()
