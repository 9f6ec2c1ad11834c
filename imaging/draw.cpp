#include "draw.h"

#include <algorithm>
#include <cstring>

#include "pixel_rows.h"

namespace imaging {

namespace {

// Compositing truncates, x / 255, as the platform's GDI+ does when it draws a
// translucent picture over a surface; both builds then give one frame.
inline uint8_t Div255(unsigned x) { return static_cast<uint8_t>(x / 255); }

void CopyRow(const uint8_t* s, uint8_t* d, int32_t n) { std::memcpy(d, s, static_cast<size_t>(n) * 3); }

void BlendStraightRow(const uint8_t* s, uint8_t* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i, s += 4, d += 3) {
        const unsigned a = s[3];
        if (a == 255) {
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
        } else if (a != 0) {
            for (int c = 0; c < 3; ++c) d[c] = Div255(s[c] * a + d[c] * (255 - a));
        }
    }
}

void BlendPremultipliedRow(const uint8_t* s, uint8_t* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i, s += 4, d += 3) {
        const unsigned inverse = 255 - s[3];
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(std::min(255u, s[c] + unsigned{Div255(d[c] * inverse)}));
    }
}

void CopyStraightRow(const uint8_t* s, uint8_t* d, int32_t n) {
    PackToBgr(s, FourByteOrder::Bgrx, d, static_cast<size_t>(n));
}

// Over black, which is what every surface is until something is drawn on it:
// the target's pixels need not be read.
void StraightOverBlackRow(const uint8_t* s, uint8_t* d, int32_t n) { CompositeOverBlack(s, d, static_cast<size_t>(n)); }

void CopyPremultipliedRow(const uint8_t* s, uint8_t* d, int32_t n) {
    for (int32_t i = 0; i < n; ++i, s += 4, d += 3) {
        const unsigned a = s[3];
        for (int c = 0; c < 3; ++c) d[c] = a == 0 ? 0 : static_cast<uint8_t>(std::min(255u, s[c] * 255u / a));
    }
}

using RowDrawer = void (*)(const uint8_t*, uint8_t*, int32_t);

RowDrawer DrawerFor(Layout layout, bool overBlack) {
    switch (layout) {
    case Layout::Bgr24: return CopyRow;
    case Layout::Bgra32: return overBlack ? StraightOverBlackRow : BlendStraightRow;
    case Layout::Pbgra32: return overBlack ? CopyStraightRow : BlendPremultipliedRow;  // c + 0 * (255 - a) is c
    }
    return CopyRow;
}

RowDrawer CopierFor(Layout layout) {
    switch (layout) {
    case Layout::Bgr24: return CopyRow;
    case Layout::Bgra32: return CopyStraightRow;
    case Layout::Pbgra32: return CopyPremultipliedRow;
    }
    return CopyRow;
}

bool DrawRows(const Picture& source, Picture& target, bool over) {
    // An opaque picture covering the whole target replaces every pixel: the
    // target shows the picture's rows instead of a copy of them.
    if (source.layout() == Layout::Bgr24 && source.width() == target.width() &&
        source.height() == target.height()) {
        target.Share(source);
        return true;
    }
    const bool blank = target.empty();
    if (!target.OwnPixels()) return false;
    const RowDrawer draw = over ? DrawerFor(source.layout(), blank) : CopierFor(source.layout());
    const int32_t w = std::min(source.width(), target.width());
    const int32_t h = std::min(source.height(), target.height());
    for (int32_t y = 0; y < h; ++y) draw(source.row(y), target.row(y), w);
    return true;
}

}  // namespace

bool DrawOver(const Picture& source, Picture& target) { return DrawRows(source, target, true); }

bool DrawCopy(const Picture& source, Picture& target) { return DrawRows(source, target, false); }

}  // namespace imaging
