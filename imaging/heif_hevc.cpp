// HEVC for libheif through libde265, decoded in the calling thread. libheif's
// own libde265 decoder starts a worker thread for every image, and the
// library starts no threads; this one, registered with each context, takes
// precedence over it and does the same work without one, handing on the
// stream's colour description as that one does. A picture libde265 found
// faults in is never handed on. One whose slices end early without a fault
// libde265 reports is made of zeros where no slice reached when libde265
// decodes into this decoder's buffers; with the sample adaptive offset
// filter on, it decodes into buffers of its own allocator, which it does
// not clear, and no interface of libde265 tells which parts it reached. Every
// callback catches what libde265 or libheif throw: an exception must not
// cross libheif's C interface.
#include "heif_hevc.h"

#include <libde265/de265.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace imaging {

namespace {

heif_error Ok() { return {heif_error_Ok, heif_suberror_Unspecified, ""}; }
heif_error Failed(const char* why) { return {heif_error_Decoder_plugin_error, heif_suberror_Unspecified, why}; }

const char* Name() { return "libde265 in the calling thread"; }
void Nothing() {}

// Above libheif's own HEVC decoder, whose priority is 100.
int Supports(heif_compression_format format) { return format == heif_compression_HEVC ? 200 : 0; }

heif_error OutOfMemory() { return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "out of memory"}; }

// What a callback throws, as an error.
template <typename F>
heif_error Guarded(F&& work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return OutOfMemory();
    } catch (...) {
        return Failed("the decoder failed");
    }
}

// Planes allocated as libde265's own allocator lays them out, cleared:
// samples no slice reached are zeros, whatever the heap held.
// 64-byte aligned memory, given back by FreeAligned; the C runtime of
// Windows has no posix_memalign.
void* AllocAligned(size_t bytes) {
#ifdef _WIN32
    return _aligned_malloc(bytes, 64);
#else
    void* memory = nullptr;
    return posix_memalign(&memory, 64, bytes) == 0 ? memory : nullptr;
#endif
}

void FreeAligned(void* memory) {
#ifdef _WIN32
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

int ClearedBuffer(de265_decoder_context*, de265_image_spec* spec, de265_image* image, void*) {
    const int planes = spec->format == de265_image_format_mono8 ? 1 : 3;
    const int alignment = spec->alignment > 0 ? spec->alignment : 16;
    void* memory[3] = {};
    int64_t strides[3] = {};
    for (int c = 0; c < planes; ++c) {
        const bool chroma = c > 0;
        const int across = chroma && spec->format != de265_image_format_YUV444P8 ? 2 : 1;
        const int down = chroma && spec->format == de265_image_format_YUV420P8 ? 2 : 1;
        strides[c] = (int64_t{spec->width} / across + alignment - 1) / alignment * alignment;
        const int64_t bytes = strides[c] * (spec->height / down) * ((de265_get_bits_per_pixel(image, c) + 7) / 8);
        // Past the last row, what libde265's own allocator leaves for its
        // vector code.
        void* plane = strides[c] > INT32_MAX ? nullptr : AllocAligned(static_cast<size_t>(bytes) + 64);
        if (!plane) {
            for (void* m : memory) FreeAligned(m);
            return 0;
        }
        std::memset(plane, 0, static_cast<size_t>(bytes) + 64);
        memory[c] = plane;
    }
    // Set only once all are there: a failed allocation leaves the image
    // without planes, as libde265's own does.
    for (int c = 0; c < planes; ++c) de265_set_image_plane(image, c, memory[c], static_cast<int>(strides[c]), memory[c]);
    return 1;
}

void ReleaseBuffer(de265_decoder_context*, de265_image* image, void*) {
    for (int c = 0; c < 3; ++c) FreeAligned(de265_get_image_plane_user_data(image, c));
}

de265_image_allocation kCleared = {ClearedBuffer, ReleaseBuffer};

heif_error NewDecoder(void** decoder) {
    return Guarded([&] {
        de265_decoder_context* ctx = de265_new_decoder();
        if (!ctx) return OutOfMemory();
        de265_set_parameter_bool(ctx, DE265_DECODER_PARAM_SUPPRESS_FAULTY_PICTURES, 1);
        de265_set_image_allocation_functions(ctx, &kCleared, nullptr);
        *decoder = ctx;
        return Ok();
    });
}

void FreeDecoder(void* decoder) {
    try {
        de265_free_decoder(static_cast<de265_decoder_context*>(decoder));
    } catch (...) {
    }
}

// libheif hands over NAL units, each after a 4-byte big-endian length.
heif_error PushNals(void* decoder, const void* data, size_t size) {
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

heif_error PushData(void* decoder, const void* data, size_t size) {
    return Guarded([&] { return PushNals(decoder, data, size); });
}

// The stream's colour description (range, matrix, primaries, transfer) for
// libheif's conversion to RGB, which an nclx property of the item overrides.
// A value libheif does not know keeps its default, as libheif's own plugin
// leaves it when decoding is not strict.
heif_error DescribeColour(const de265_image* picture, heif_image* image) {
    heif_color_profile_nclx* nclx = heif_nclx_color_profile_alloc();
    if (!nclx) return OutOfMemory();
    heif_nclx_color_profile_set_color_primaries(nclx, static_cast<uint16_t>(de265_get_image_colour_primaries(picture)));
    heif_nclx_color_profile_set_transfer_characteristics(
        nclx, static_cast<uint16_t>(de265_get_image_transfer_characteristics(picture)));
    heif_nclx_color_profile_set_matrix_coefficients(nclx,
                                                    static_cast<uint16_t>(de265_get_image_matrix_coefficients(picture)));
    nclx->full_range_flag = de265_get_image_full_range_flag(picture) != 0;
    const heif_error e = heif_image_set_nclx_color_profile(image, nclx);
    heif_nclx_color_profile_free(nclx);
    return e;
}

// The first whole picture, when libde265 gave one and warned of nothing.
heif_error TakePicture(de265_decoder_context* ctx, const de265_image* picture, heif_image** out) {
    bool warned = false;
    while (de265_get_warning(ctx) != DE265_OK) warned = true;
    if (warned) return Failed("faults in the picture");
    heif_image* image = nullptr;
    heif_error e = ToHeifImage(picture, &image);
    if (e.code == heif_error_Ok) e = DescribeColour(picture, image);
    if (e.code != heif_error_Ok) {
        heif_image_release(image);
        return e;
    }
    *out = image;
    return Ok();
}

heif_error DecodeStream(void* decoder, heif_image** out) {
    auto* ctx = static_cast<de265_decoder_context*>(decoder);
    if (!de265_isOK(de265_flush_data(ctx))) return Failed("cannot end the stream");
    // Each call decodes some of the data; the picture is taken as soon as it
    // is whole. Any status but success ends the loop, so it cannot spin.
    for (int more = 1; more;) {
        const de265_error e = de265_decode(ctx, &more);
        if (const de265_image* picture = de265_get_next_picture(ctx)) return TakePicture(ctx, picture, out);
        if (e != DE265_OK) return Failed(de265_get_error_text(e));
    }
    return Failed("no picture decoded");
}

heif_error DecodeImage(void* decoder, heif_image** out) {
    return Guarded([&] { return DecodeStream(decoder, out); });
}

void SetStrict(void*, int) {}

const heif_decoder_plugin kPlugin = {
    3,           Name,        Nothing,   Nothing,     Supports, NewDecoder, FreeDecoder,
    PushData,    DecodeImage, SetStrict, "filecamera-libde265",
};

}  // namespace

const heif_decoder_plugin* HevcInThisThread() { return &kPlugin; }

}  // namespace imaging
