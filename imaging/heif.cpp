// HEIF (HEVC-coded, as phones write it) through libheif: the primary image
// with the rotation, mirroring and clean aperture its properties give applied
// as libheif applies them by default, grid and overlay images whole, samples
// of more than 8 bits reduced by libheif's own 8-bit conversion, in the
// colours the stream or a colour property describes. A file holding an image
// sequence gives its primary image, the still picture such files carry.
// Colour profiles are not applied.
#include <libheif/heif.h>

#include <memory>
#include <utility>

#include "formats.h"
#include "heif_hevc.h"
#include "heif_items.h"
#include "size_limit.h"
#include "pixel_rows.h"

namespace imaging {

namespace {

struct ContextFree {
    void operator()(heif_context* ctx) const { heif_context_free(ctx); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsFree {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using Context = std::unique_ptr<heif_context, ContextFree>;
using Handle = std::unique_ptr<heif_image_handle, HandleRelease>;
using Image = std::unique_ptr<heif_image, ImageRelease>;

// libheif's own check of each image's size: no side longer than a frame's
// could be. The picture's size as a whole is checked from the primary
// image's header before anything is decoded.
const int kMaxSide = 26754;  // 26754 x 26754 x 3 < INT32_MAX

Outcome FromError(const heif_error& error) {
    if (error.subcode == heif_suberror_Security_limit_exceeded) return Outcome::TooLarge;
    switch (error.code) {
    case heif_error_Ok: return Outcome::Decoded;
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature: return Outcome::Unsupported;
    case heif_error_Memory_allocation_error: return Outcome::OutOfMemory;
    case heif_error_Decoder_plugin_error: return Outcome::Damaged;
    default:
        return error.subcode == heif_suberror_End_of_data ? Outcome::CutShort : Outcome::BadHeader;
    }
}

// The primary image's size after its transformations, as decoding gives it.
struct Header {
    int64_t width = 0, height = 0;
    bool alpha = false;
};

Outcome ReadHeader(heif_context* ctx, Handle& handle, Header& header) {
    heif_image_handle* raw = nullptr;
    if (const Outcome o = FromError(heif_context_get_primary_image_handle(ctx, &raw)); o != Outcome::Decoded) return o;
    handle.reset(raw);
    header.width = heif_image_handle_get_width(raw);
    header.height = heif_image_handle_get_height(raw);
    header.alpha = heif_image_handle_has_alpha_channel(raw) != 0;
    return Outcome::Decoded;
}

Outcome CheckHeader(const Header& header) {
    if (header.width < 1 || header.height < 1) return Outcome::BadHeader;
    return PictureSizeAllowed(header.width, header.height) ? Outcome::Decoded : Outcome::TooLarge;
}

// Interleaved 8-bit RGB, or RGBA with alpha; tiles decoded in this thread.
Outcome DecodeImage(const heif_image_handle* handle, const Header& header, Image& image) {
    const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
    if (!options) return Outcome::OutOfMemory;
    options->convert_hdr_to_8bit = 1;
    heif_image* decoded = nullptr;
    const heif_chroma chroma = header.alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB;
    const Outcome o = FromError(heif_decode_image(handle, &decoded, heif_colorspace_RGB, chroma, options.get()));
    image.reset(decoded);
    return o;
}

// libheif's RGB(A) rows into the picture as BGR(A). A picture whose coded
// size is not the one its header gives is refused: libheif would show the
// coded one, although every size check was made with the other.
Outcome CopyRows(const heif_image* image, const Header& header, Picture& out) {
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    if (!pixels || width != header.width || height != header.height) return Outcome::Damaged;
    const bool alpha = header.alpha;
    if (!out.Allocate(width, height, alpha ? Layout::Bgra32 : Layout::Bgr24, false)) return Outcome::OutOfMemory;
    for (int32_t y = 0; y < height; ++y, pixels += stride)
        (alpha ? RgbaToBgra : RgbToBgr)(pixels, out.row(y), static_cast<size_t>(width));
    return Outcome::Decoded;
}

Outcome Decode(ByteSpan file, Picture& out) {
    const Context ctx(heif_context_alloc());
    if (!ctx) return Outcome::OutOfMemory;
    heif_context_set_max_decoding_threads(ctx.get(), 0);
    if (heif_register_decoder(ctx.get(), HevcInThisThread()).code != heif_error_Ok) return Outcome::OutOfMemory;
    heif_context_set_maximum_image_size_limit(ctx.get(), kMaxSide);
    // The boxes and what the items claim, before libheif reads them: it
    // allocates what a box or a grid claims before looking further.
    if (const Outcome o = CheckItemSizes(file); o != Outcome::Decoded) return o;
    const heif_error read = heif_context_read_from_memory_without_copy(ctx.get(), file.data, file.size, nullptr);
    if (const Outcome o = FromError(read); o != Outcome::Decoded) return o;
    Handle handle;
    Header header;
    if (const Outcome o = ReadHeader(ctx.get(), handle, header); o != Outcome::Decoded) return o;
    if (const Outcome o = CheckHeader(header); o != Outcome::Decoded) return o;
    Image image;
    if (const Outcome o = DecodeImage(handle.get(), header, image); o != Outcome::Decoded) return o;
    Picture picture;
    if (const Outcome o = CopyRows(image.get(), header, picture); o != Outcome::Decoded) return o;
    out = std::move(picture);
    return Outcome::Decoded;
}

}  // namespace

// libheif is C++ behind a C interface and lets what it throws through it.
Outcome DecodeHeif(ByteSpan file, Picture& out) {
    return WithoutExceptions([&] { return Decode(file, out); });
}

}  // namespace imaging
