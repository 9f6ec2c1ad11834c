#!/usr/bin/env python3
"""Writes testcard.png, the picture camgrab shows when no file is named.

Everything on the card answers one question at a glance:
  - the white corner marker and its label: is the frame upside down or mirrored?
  - the labelled red, green and blue bars: are the channels in the right order?
  - the grey ramp and its 16 steps: are the levels kept (no gamma, no clipping)?
  - the one-pixel grid, border and line patches: is the frame scaled or cropped?

Only the standard library is used:  python3 make_testcard.py [output.png]
The output is deterministic, so a regenerated card is byte-identical.
"""
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 640, 480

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
    "4": ["   # ", "  ## ", " # # ", "#  # ", "#####", "   # ", "   # "],
    "5": ["#####", "#    ", "#### ", "    #", "    #", "#   #", " ### "],
    "6": ["  ## ", " #   ", "#    ", "#### ", "#   #", "#   #", " ### "],
    "8": [" ### ", "#   #", "#   #", " ### ", "#   #", "#   #", " ### "],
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


def draw_card():
    card = Canvas(WIDTH, HEIGHT, BACKGROUND)

    # The grid: one-pixel lines every 32 pixels; the rest of the card is drawn
    # over it, so it shows only in the margins.
    for x in range(0, WIDTH, 32):
        card.rect(x, 0, 1, HEIGHT, GRID)
    for y in range(0, HEIGHT, 32):
        card.rect(0, y, WIDTH, 1, GRID)

    # A one-pixel white border: any cropping removes part of it.
    card.rect(0, 0, WIDTH, 1, WHITE)
    card.rect(0, HEIGHT - 1, WIDTH, 1, WHITE)
    card.rect(0, 0, 1, HEIGHT, WHITE)
    card.rect(WIDTH - 1, 0, 1, HEIGHT, WHITE)

    # The corner marker: a white triangle whose right angle sits on pixel (0, 0).
    for y in range(56):
        card.rect(0, y, 56 - y, 1, WHITE)
    card.label(64, 12, "TOP LEFT", 2)

    card.centred_label(WIDTH // 2, 44, "FILECAMERA TEST CARD", 3)
    card.centred_label(WIDTH // 2, 76, "640 X 480", 2)

    # Colour bars, labelled with what a correct frame shows.
    bars = [(RED, "RED", WHITE), (GREEN, "GREEN", BLACK), (BLUE, "BLUE", WHITE)]
    bar_w, top, bar_h = 192, 112, 160
    left = (WIDTH - bar_w * len(bars)) // 2
    for i, (colour, label, ink) in enumerate(bars):
        x = left + i * bar_w
        card.rect(x, top, bar_w, bar_h, colour)
        card.centred_text(x + bar_w // 2, top + (bar_h - 28) // 2, label, 4, ink)

    # The grey ramp: a smooth band over every level from 0 to 255 (two pixels
    # a level), and 16 flat steps beneath it.
    ramp_x, ramp_y = (WIDTH - 512) // 2, 296
    for level in range(256):
        card.rect(ramp_x + 2 * level, ramp_y, 2, 40, (level,) * 3)
    for step in range(16):
        level = step * 255 // 15
        card.rect(ramp_x + step * 32, ramp_y + 40, 32, 24, (level,) * 3)
    card.label(ramp_x, ramp_y + 70, "0", 2)
    card.label(ramp_x + 512 - Canvas.text_width("255", 2), ramp_y + 70, "255", 2)
    card.centred_label(WIDTH // 2, ramp_y + 70, "GREY", 2)

    # Line pairs one pixel wide, vertical then horizontal: any resampling turns
    # them into a flat grey.
    patch_y, patch_w, patch_h = 408, 96, 48
    vertical_x = WIDTH // 2 - patch_w - 8
    horizontal_x = WIDTH // 2 + 8
    card.rect(vertical_x, patch_y, patch_w, patch_h, BLACK)
    card.rect(horizontal_x, patch_y, patch_w, patch_h, BLACK)
    for i in range(0, patch_w, 2):
        card.rect(vertical_x + i, patch_y, 1, patch_h, WHITE)
    for i in range(0, patch_h, 2):
        card.rect(horizontal_x, patch_y + i, patch_w, 1, WHITE)
    card.label(vertical_x - 8 - Canvas.text_width("1PX", 2), patch_y + 17, "1PX", 2)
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
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "testcard.png")
    with open(out, "wb") as f:
        f.write(encode_png(draw_card()))


if __name__ == "__main__":
    main()
