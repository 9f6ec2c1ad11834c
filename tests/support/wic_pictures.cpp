#include "wic_pictures.h"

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
    Bytes dds = {'D', 'D', 'S', ' '};
    PutU32(dds, 124);
    PutU32(dds, 0x100F);  // caps, height, width, pitch, pixel format
    PutU32(dds, uint32_t(image.height));
    PutU32(dds, uint32_t(image.width));
    PutU32(dds, uint32_t(image.width) * bits / 8);
    PutU32(dds, 0);  // depth
    PutU32(dds, 1);  // mipmaps
    for (int i = 0; i < 11; ++i) PutU32(dds, 0);
    PutU32(dds, 32);                        // pixel format record
    PutU32(dds, alpha ? 0x41 : 0x40);       // RGB, with alpha pixels
    PutU32(dds, 0);                         // no four-character code
    PutU32(dds, bits);
    for (uint32_t mask : {0xFF0000u, 0xFF00u, 0xFFu, alpha ? 0xFF000000u : 0u}) PutU32(dds, mask);
    PutU32(dds, 0x1000);  // a texture
    for (int i = 0; i < 4; ++i) PutU32(dds, 0);
    PutPixels(dds, image, alpha, true);
    return dds;
}

}  // namespace fixtures
