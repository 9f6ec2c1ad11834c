// Run-length coded BMP pixels: 4- and 8-bit indices, and 24-bit colours as
// OS/2 writes them.
#include "bmp.h"

namespace imaging {
namespace bmp {

namespace {

// Where decoded pixels go. Pixels past the right edge and rows past the last
// are dropped: the data may describe more than the picture holds.
class RleTarget {
public:
    RleTarget(Picture& out, bool topDown) : out_(out), topDown_(topDown) {}

    bool done() const { return y_ >= out_.height(); }
    void NextLine() { x_ = 0, ++y_; }
    void Move(unsigned dx, unsigned dy) { x_ += dx, y_ += dy; }
    void Put(Colour c) {
        if (x_ < out_.width() && !done()) {
            const int32_t row = topDown_ ? static_cast<int32_t>(y_) : out_.height() - 1 - static_cast<int32_t>(y_);
            uint8_t* p = out_.row(row) + static_cast<size_t>(x_) * BytesPerPixel(out_.layout());
            p[0] = c.b, p[1] = c.g, p[2] = c.r;
            if (out_.layout() != Layout::Bgr24) p[3] = 255;
        }
        ++x_;
    }

private:
    Picture& out_;
    bool topDown_;
    // 64-bit so that runs and deltas can only push them further out of the
    // picture, never wrap them back into it.
    int64_t x_ = 0, y_ = 0;
};

// An encoded run: count pixels of one value (two alternating indices for
// 4-bit data).
bool Run(ByteReader& in, unsigned count, RleKind kind, const Palette& palette, RleTarget& target) {
    if (kind == RleKind::Bgr24) {
        const uint8_t* c = in.take(3);
        if (!c) return false;
        for (unsigned i = 0; i < count; ++i) target.Put({c[0], c[1], c[2]});
        return true;
    }
    const uint8_t v = in.read_u8();  // there: the loop read count only with a byte after it
    for (unsigned i = 0; i < count; ++i)
        target.Put(palette[kind == RleKind::Index8 ? v : (i & 1 ? v & 15 : v >> 4)]);
    return true;
}

// An absolute run: count literal pixels, padded to an even number of bytes.
bool Literal(ByteReader& in, unsigned count, RleKind kind, const Palette& palette, RleTarget& target) {
    const size_t bytes = kind == RleKind::Index4 ? (count + 1) / 2 : kind == RleKind::Index8 ? count : count * 3;
    const uint8_t* p = in.take(bytes);
    if (!p) return false;
    for (unsigned i = 0; i < count; ++i) {
        switch (kind) {
        case RleKind::Index4: target.Put(palette[i & 1 ? p[i / 2] & 15 : p[i / 2] >> 4]); break;
        case RleKind::Index8: target.Put(palette[p[i]]); break;
        case RleKind::Bgr24: target.Put({p[3 * i], p[3 * i + 1], p[3 * i + 2]}); break;
        }
    }
    if (bytes & 1) in.skip(1);
    return true;
}

}  // namespace

void DecodeRle(ByteSpan data, RleKind kind, const Palette& palette, bool topDown, Picture& out) {
    ByteReader in(data);
    RleTarget target(out, topDown);
    while (!target.done() && in.has(2)) {
        const uint8_t count = in.read_u8();
        if (count > 0) {
            if (!Run(in, count, kind, palette, target)) return;
            continue;
        }
        const uint8_t code = in.read_u8();
        if (code == 0) {
            target.NextLine();
        } else if (code == 1) {
            return;
        } else if (code == 2) {
            // A delta cut short moves by zero where its bytes are missing,
            // and nothing follows it.
            const uint8_t dx = in.read_u8();
            const uint8_t dy = in.read_u8();
            target.Move(dx, dy);
        } else if (!Literal(in, code, kind, palette, target)) {
            return;
        }
    }
}

}  // namespace bmp
}  // namespace imaging
