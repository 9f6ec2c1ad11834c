#include "codec_tools.h"

#include <spng.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>

namespace tools {

namespace {

struct ContextFree {
    void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

std::string Encode(const std::string& name, const Image& image, int bits, uint16_t low) {
    Context ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
    const bool opaque = std::all_of(image.pixels.begin(), image.pixels.end(), [](const auto& p) { return p.a == 255; });
    spng_ihdr ihdr{uint32_t(image.width), uint32_t(image.height), uint8_t(bits),
                   uint8_t(opaque ? SPNG_COLOR_TYPE_TRUECOLOR : SPNG_COLOR_TYPE_TRUECOLOR_ALPHA), 0, 0, 0};
    spng_set_ihdr(ctx.get(), &ihdr);
    Bytes samples;
    for (const auto& p : image.pixels)
        for (int i = 0; i < (opaque ? 3 : 4); ++i) {
            const uint8_t c = (&p.r)[i];
            if (bits == 8) {
                samples.push_back(c);
            } else {
                const uint16_t v = uint16_t(c * 257 ^ (c == 255 || c == 0 ? 0 : low));
                samples.insert(samples.end(), {uint8_t(v >> 8), uint8_t(v)});
            }
        }
    int error = spng_encode_image(ctx.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    size_t size = 0;
    void* png = error ? nullptr : spng_get_png_buffer(ctx.get(), &size, &error);
    const Bytes bytes = png ? Bytes(static_cast<uint8_t*>(png), static_cast<uint8_t*>(png) + size) : Bytes();
    std::free(png);
    return fixtures::WriteTemp(name, bytes);
}

}  // namespace

bool Run(const std::string& command) { return std::system(("(" + command + ") >/dev/null 2>&1").c_str()) == 0; }

std::string WritePng(const std::string& name, const Image& image) { return Encode(name, image, 8, 0); }

std::string WritePng16(const std::string& name, const Image& image, uint16_t low) {
    return Encode(name, image, 16, low);
}

Image ReadPng(const std::string& path) {
    const Bytes png = fixtures::ReadFile(path);
    Context ctx(spng_ctx_new(0));
    spng_ihdr ihdr;
    size_t size = 0;
    if (png.empty() || spng_set_png_buffer(ctx.get(), png.data(), png.size()) || spng_get_ihdr(ctx.get(), &ihdr) ||
        spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size))
        return Image(0, 0);
    Image image(int(ihdr.width), int(ihdr.height));
    if (spng_decode_image(ctx.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) return Image(0, 0);
    return image;
}

Bytes Output(const std::string& command, const std::string& output) {
    std::remove(output.c_str());
    return Run(command) ? fixtures::ReadFile(output) : Bytes();
}

}  // namespace tools
