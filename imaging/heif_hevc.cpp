// HEVC for libheif through libde265, decoded in the calling thread. libheif's
// own libde265 decoder starts a worker thread for every image, and the
// library starts no threads; this one, registered with each context, takes
// precedence over it and does the same work without one.
#include "heif_hevc.h"

#include <libde265/de265.h>

#include <cstring>

namespace imaging {

namespace {

heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, ""}; }
heif_error Failed(const char* why) { return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, why}; }

const char* Name() { return "libde265 in the calling thread"; }
void Nothing() {}

// Above libheif's own HEVC decoder, whose priority is 100.
int Supports(heif_compression_format format) { return format == heif_compression_HEVC ? 200 : 0; }

heif_error NewDecoder(void** decoder) {
    de265_decoder_context* ctx = de265_new_decoder();
    if (!ctx) return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "no decoder"};
    *decoder = ctx;
    return Ok();
}

void FreeDecoder(void* decoder) { de265_free_decoder(static_cast<de265_decoder_context*>(decoder)); }

// libheif hands over NAL units, each after a 4-byte big-endian length.
heif_error PushData(void* decoder, const void* data, size_t size) {
    auto* ctx = static_cast<de265_decoder_context*>(decoder);
    ByteReader reader({static_cast<const uint8_t*>(data), size});
    while (reader.remaining() > 0) {
        const uint32_t length = reader.read_u32be();
        const uint8_t* nal = reader.take(length);
        if (!nal || length > INT32_MAX) return Failed("NAL unit past the end of the data");
        if (!de265_isOK(de265_push_NAL(ctx, nal, static_cast<int>(length), 0, nullptr)))
            return Failed("NAL unit refused");
    }
    return Ok();
}

heif_chroma ChromaOf(de265_chroma chroma) {
    switch (chroma) {
    case de265_chroma_mono: return heif_chroma_monochrome;
    case de265_chroma_420: return heif_chroma_420;
    case de265_chroma_422: return heif_chroma_422;
    default: return heif_chroma_444;
    }
}

// The decoded planes copied into a libheif image of the same layout.
heif_error ToHeifImage(const de265_image* picture, heif_image** out) {
    const de265_chroma chroma = de265_get_chroma_format(picture);
    const int planes = chroma == de265_chroma_mono ? 1 : 3;
    const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    heif_image* image = nullptr;
    const heif_colorspace space = chroma == de265_chroma_mono ? heif_colorspace_monochrome : heif_colorspace_YCbCr;
    heif_error e = heif_image_create(de265_get_image_width(picture, 0), de265_get_image_height(picture, 0), space,
                                     ChromaOf(chroma), &image);
    for (int c = 0; c < planes && e.code == heif_error_Ok; ++c) {
        const int width = de265_get_image_width(picture, c), height = de265_get_image_height(picture, c);
        const int bits = de265_get_bits_per_pixel(picture, c);
        e = heif_image_add_plane(image, channels[c], width, height, bits);
        if (e.code != heif_error_Ok) break;
        int from = 0, to = 0;
        const uint8_t* src = de265_get_image_plane(picture, c, &from);
        uint8_t* dst = heif_image_get_plane(image, channels[c], &to);
        const size_t rowBytes = static_cast<size_t>(width) * (bits > 8 ? 2 : 1);
        if (!src || !dst || from < 0 || static_cast<size_t>(from) < rowBytes || static_cast<size_t>(to) < rowBytes) {
            e = Failed("unexpected planes");
            break;
        }
        for (int y = 0; y < height; ++y, src += from, dst += to) std::memcpy(dst, src, rowBytes);
    }
    if (e.code != heif_error_Ok) {
        heif_image_release(image);
        return e;
    }
    *out = image;
    return Ok();
}

heif_error DecodeImage(void* decoder, heif_image** out) {
    auto* ctx = static_cast<de265_decoder_context*>(decoder);
    if (!de265_isOK(de265_flush_data(ctx))) return Failed("cannot end the stream");
    // Each call decodes some of the data; the picture is taken as soon as it
    // is whole. Any status but success ends the loop, so it cannot spin.
    for (int more = 1; more;) {
        const de265_error e = de265_decode(ctx, &more);
        if (const de265_image* picture = de265_get_next_picture(ctx)) return ToHeifImage(picture, out);
        if (e != DE265_OK) return Failed(de265_get_error_text(e));
    }
    return Failed("no picture decoded");
}

void SetStrict(void*, int) {}

const heif_decoder_plugin kPlugin = {
    3,           Name,        Nothing,   Nothing,     Supports, NewDecoder, FreeDecoder,
    PushData,    DecodeImage, SetStrict, "filecamera-libde265",
};

}  // namespace

const heif_decoder_plugin* HevcInThisThread() { return &kPlugin; }

}  // namespace imaging
