#include "wic_pictures.h"

#include <algorithm>
#include <vector>

namespace fixtures {

namespace {

void PutPixels(Bytes& out, const Image& image, bool alpha, bool topDown) {
    for (int row = 0; row < image.height; ++row) {
        const int y = topDown ? row : image.height - 1 - row;
        for (int x = 0; x < image.width; ++x) {
            const Rgba& p = image.at(x, y);
            out.insert(out.end(), {p.b, p.g, p.r});
            if (alpha) out.push_back(p.a);
        }
    }
}

// The header's fields up to the pixel format record, then that record.
void PutDdsHeader(Bytes& dds, const Image& image, uint32_t flags, uint32_t pitch, uint32_t mipmaps) {
    dds.insert(dds.end(), {'D', 'D', 'S', ' '});
    PutU32(dds, 124);
    PutU32(dds, flags);
    PutU32(dds, uint32_t(image.height));
    PutU32(dds, uint32_t(image.width));
    PutU32(dds, pitch);
    PutU32(dds, 0);  // depth
    PutU32(dds, mipmaps);
    for (int i = 0; i < 11; ++i) PutU32(dds, 0);
    PutU32(dds, 32);  // the pixel format record's size
}

void PutCaps(Bytes& dds, uint32_t caps) {
    PutU32(dds, caps);
    for (int i = 0; i < 4; ++i) PutU32(dds, 0);
}

uint16_t Rgb565(const Rgba& p) { return uint16_t((p.r >> 3) << 11 | (p.g >> 2) << 5 | p.b >> 3); }

// One block: its two colours in the order that selects the mode (the first
// greater: four colours; otherwise three and transparent), then two bits a
// pixel, the first pixel lowest.
void PutBc1Block(Bytes& out, const Image& image, int bx, int by) {
    std::vector<uint16_t> colours;
    bool transparent = false;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const Rgba& p = image.at(bx * 4 + x, by * 4 + y);
            if (p.a == 0) transparent = true;
            else if (std::find(colours.begin(), colours.end(), Rgb565(p)) == colours.end()) colours.push_back(Rgb565(p));
        }
    colours.resize(2, colours.empty() ? 0 : colours[0]);
    if ((colours[0] > colours[1]) == transparent) std::swap(colours[0], colours[1]);
    uint32_t indices = 0;
    for (int i = 15; i >= 0; --i) {
        const Rgba& p = image.at(bx * 4 + i % 4, by * 4 + i / 4);
        indices = indices << 2 | (p.a == 0 ? 3u : Rgb565(p) == colours[0] ? 0u : 1u);
    }
    PutU16(out, colours[0]);
    PutU16(out, colours[1]);
    PutU32(out, indices);
}

}  // namespace

Image TranslucentPattern(int width, int height) {
    Image image = Pattern(width, height);
    const int last = width * height - 1;
    for (int i = 0; i <= last; ++i) image.pixels[size_t(i)].a = uint8_t(last ? i * 255 / last : 0);
    return image;
}

Bytes EncodeTga(const Image& image, int bitsPerPixel, bool topDown) {
    const bool alpha = bitsPerPixel == 32;
    Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0};  // no id, no colour map, true colour
    PutU32(tga, 0);                        // origin
    PutU16(tga, uint32_t(image.width));
    PutU16(tga, uint32_t(image.height));
    tga.push_back(uint8_t(bitsPerPixel));
    tga.push_back(uint8_t((alpha ? 8 : 0) | (topDown ? 0x20 : 0)));
    PutPixels(tga, image, alpha, topDown);
    return tga;
}

Bytes EncodeDds(const Image& image, bool alpha) {
    const uint32_t bits = alpha ? 32 : 24;
    Bytes dds;
    PutDdsHeader(dds, image, 0x100F, uint32_t(image.width) * bits / 8, 1);  // with a pitch
    PutU32(dds, alpha ? 0x41 : 0x40);  // RGB, with alpha pixels
    PutU32(dds, 0);                    // no four-character code
    PutU32(dds, bits);
    for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, alpha ? 0xFF000000u : 0u}) PutU32(dds, mask);
    PutCaps(dds, 0x1000);  // a texture
    PutPixels(dds, image, alpha, true);
    return dds;
}

Image BlockPattern(int blocksWide, int blocksHigh) {
    const Rgba colours[] = {{255, 0, 0, 255},   {0, 0, 255, 255},   {0, 255, 0, 255}, {255, 255, 255, 255},
                            {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    Image image(blocksWide * 4, blocksHigh * 4);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const int block = y / 4 * blocksWide + x / 4;
            const bool clear = block % 2 == 1 && (x + 2 * y) % 3 == 0;
            const Rgba& colour = colours[size_t(block + (x + y) % 2) % 7];
            image.at(x, y) = clear ? Rgba{0, 0, 0, 0} : colour;
        }
    return image;
}

Bytes EncodeBc1Dds(const Image& image) {
    const int blocksWide = image.width / 4, blocksHigh = image.height / 4;
    Bytes dds;
    // Caps, height, width, pixel format, mipmap count, linear size.
    PutDdsHeader(dds, image, 0xA1007, uint32_t(blocksWide * blocksHigh * 8), 2);
    PutU32(dds, 0x4);  // a four-character code
    dds.insert(dds.end(), {'D', 'X', 'T', '1'});
    for (int i = 0; i < 5; ++i) PutU32(dds, 0);
    PutCaps(dds, 0x401008);  // a texture with mipmaps
    for (int by = 0; by < blocksHigh; ++by)
        for (int bx = 0; bx < blocksWide; ++bx) PutBc1Block(dds, image, bx, by);
    // The next level, half the size each way and all white, one block at least.
    const int next = std::max(1, blocksWide / 2) * std::max(1, blocksHigh / 2);
    for (int i = 0; i < next; ++i) {
        PutU32(dds, 0xFFFFFFFF);
        PutU32(dds, 0);
    }
    return dds;
}

}  // namespace fixtures
