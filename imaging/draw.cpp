#include "draw.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

// round(x / 255) for x in [0, 255 * 255], without a division.
inline uint8_t Div255(unsigned x) {
    x += 128;
    return static_cast<uint8_t>((x + (x >> 8)) >> 8);
}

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

}  // namespace

void DrawOver(const Picture& source, Picture& target) {
    const int32_t w = std::min(source.width(), target.width());
    const int32_t h = std::min(source.height(), target.height());
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* s = source.row(y);
        uint8_t* d = target.row(y);
        switch (source.layout()) {
        case Layout::Bgr24: std::memcpy(d, s, static_cast<size_t>(w) * 3); break;
        case Layout::Bgra32: BlendStraightRow(s, d, w); break;
        case Layout::Pbgra32: BlendPremultipliedRow(s, d, w); break;
        }
    }
}

}  // namespace imaging
