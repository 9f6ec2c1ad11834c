/*
 * Decodes a sample file with a single library, or copies its raw pixels, to give the time a load
 * is compared with. Floor picks the routine by format. A routine usually reads the file into a
 * buffer kept per thread and has the library write into a second kept buffer; libtiff opens the
 * path itself, and libheif returns an image of its own. The routines of a thread share these
 * buffers, so decoded pixels last only until the next call there. Failures come back as 0 bytes.
 */
#include "floors.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <avif/avif.h>
#include <gif_lib.h>
#include <jxl/decode.h>
#include <libheif/heif.h>
#include <png.h>
#include <spng.h>
#include <tiffio.h>
#include <turbojpeg.h>
#include <webp/decode.h>

namespace bench {

namespace {

// A borrowed view into the thread's file buffer, valid until the next ReadFile on that thread. A
// size of 0 stands for failure as well as for an empty file.
struct ByteView {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The floors keep their memory from one call to the next, as a program that
// decodes into the same buffers would, so they pay for no fresh pages. A
// camera hands out new memory at every load; that difference is the
// camera's to bear.
struct Scratch {
    std::vector<uint8_t> file, output;
};

Scratch& Buffers() {
    thread_local Scratch scratch;  // one set a thread, for the runs in many threads
    return scratch;
}

// Grows and never shrinks: after a 3840x2160 picture at 3 bytes a pixel, 24,883,200 bytes, a
// 1920x1080 one needs no allocation. Old contents remain, so callers go by their own byte count.
// The pointer lasts until a larger request.
uint8_t* Output(size_t bytes) {
    std::vector<uint8_t>& output = Buffers().output;
    if (output.size() < bytes) output.resize(bytes);
    return output.data();
}

// The whole file in the reused buffer; an empty span when it cannot be read.
ByteView ReadFile(const std::string& path) {
    std::vector<uint8_t>& buffer = Buffers().file;
    ByteView view;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return view;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        if (buffer.size() < size_t(st.st_size)) buffer.resize(size_t(st.st_size));
        // One read has to deliver the whole file, or the view stays empty. The size comes from
        // fstat, as the buffer may still hold the tail of a longer file.
        if (read(fd, buffer.data(), size_t(st.st_size)) == ssize_t(st.st_size)) view = {buffer.data(), size_t(st.st_size)};
    }
    close(fd);
    return view;
}

const uintptr_t kPage = 4096;

// Keeps the compiler from dropping a copy whose result nobody reads.
void Escape(void* p) { asm volatile("" : : "r"(p) : "memory"); }

size_t DecodeSpng(const uint8_t* data, size_t size, int format) {
    spng_ctx* ctx = spng_ctx_new(0);
    size_t bytes = 0;
    if (ctx && spng_set_png_buffer(ctx, data, size) == 0 && spng_decoded_image_size(ctx, format, &bytes) == 0) {
        if (spng_decode_image(ctx, Output(bytes), bytes, format, 0) != 0) bytes = 0;
    }
    spng_ctx_free(ctx);
    return bytes;
}

// Reading state for the giflib and libpng callbacks. Both keep pos at or below size, so size - pos
// cannot wrap.
struct MemoryInput {
    const uint8_t* data;
    size_t size, pos;
};

int ReadFromMemory(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<MemoryInput*>(gif->UserData);
    // With 10 bytes left and 255 asked for, 10 are returned, which giflib takes as a failed read.
    const size_t n = std::min(size_t(length), in->size - in->pos);
    std::memcpy(out, in->data + in->pos, n);
    in->pos += n;
    return int(n);
}

bool SkipExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK) return false;
    // giflib hands out an extension in sub-blocks and sets block to null after the last; all must
    // be consumed before the next record can be read.
    while (block)
        if (DGifGetExtensionNext(gif, &block) != GIF_OK) return false;
    return true;
}

size_t ReadFirstFrame(GifFileType* gif) {
    GifRecordType record;
    do {
        if (DGifGetRecordType(gif, &record) != GIF_OK) return 0;
        if (record == EXTENSION_RECORD_TYPE && !SkipExtension(gif)) return 0;
    } while (record != IMAGE_DESC_RECORD_TYPE);
    if (DGifGetImageDesc(gif) != GIF_OK) return 0;
    // The frame's own size, which may be smaller than the screen. The output is one palette index
    // a pixel, with no colours applied.
    const int w = gif->Image.Width, h = gif->Image.Height;
    uint8_t* indices = Output(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        if (DGifGetLine(gif, indices + size_t(y) * w, w) != GIF_OK) return 0;
    return size_t(w) * size_t(h);
}

}  // namespace

size_t DecodeJpegBgr(const std::string& path) {
    const ByteView file = ReadFile(path);
    if (!file.size) return 0;
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    size_t bytes = 0;
    if (tjDecompressHeader3(tj, file.data, file.size, &w, &h, &subsampling, &colourspace) == 0) {
        bytes = size_t(w) * size_t(h) * 3;
        if (tjDecompress2(tj, file.data, file.size, Output(bytes), w, 0, h, TJPF_BGR, 0) != 0) bytes = 0;
    }
    tjDestroy(tj);
    return bytes;
}

size_t DecodePngRgb8(const std::string& path) {
    const ByteView file = ReadFile(path);
    return file.size ? DecodeSpng(file.data, file.size, SPNG_FMT_RGB8) : 0;
}

size_t DecodeIcoPngRgba8(const std::string& path) {
    const ByteView file = ReadFile(path);
    // Keeps the subtraction below from wrapping. What follows the offset is a complete PNG stream,
    // which DecodeSpng takes as it is.
    if (file.size <= kIcoImageOffset) return 0;
    return DecodeSpng(file.data + kIcoImageOffset, file.size - kIcoImageOffset, SPNG_FMT_RGBA8);
}

size_t DecodeGifIndices(const std::string& path) {
    const ByteView file = ReadFile(path);
    MemoryInput in = {file.data, file.size, 0};
    int error = 0;
    // The callback reads through the address of in, which must therefore outlive gif.
    GifFileType* gif = DGifOpen(&in, ReadFromMemory, &error);
    if (!gif) return 0;
    const size_t bytes = ReadFirstFrame(gif);
    DGifCloseFile(gif, &error);
    return bytes;
}

size_t DecodeTiffRgba(const std::string& path) {
    // Silences libtiff's messages; the handlers hold for the whole process, not for one file.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return 0;
    uint32_t w = 0, h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    size_t bytes = size_t(w) * size_t(h) * 4;
    // The plain RGBA call puts the bottom row first; the oriented one can start at the top. Each
    // pixel is one 32-bit word, hence 4 bytes.
    if (!TIFFReadRGBAImageOriented(tif, w, h, reinterpret_cast<uint32_t*>(Output(bytes)), ORIENTATION_TOPLEFT, 0))
        bytes = 0;
    TIFFClose(tif);
    return bytes;
}

size_t DecodeWebpBgr(const std::string& path) {
    const ByteView file = ReadFile(path);
    int w = 0, h = 0;
    if (!file.size || !WebPGetInfo(file.data, file.size, &w, &h)) return 0;
    const size_t bytes = size_t(w) * size_t(h) * 3;
    return WebPDecodeBGRInto(file.data, file.size, Output(bytes), bytes, w * 3) ? bytes : 0;
}

size_t DecodeWebpBgra(const std::string& path) {
    const ByteView file = ReadFile(path);
    int w = 0, h = 0;
    if (!file.size || !WebPGetInfo(file.data, file.size, &w, &h)) return 0;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    return WebPDecodeBGRAInto(file.data, file.size, Output(bytes), bytes, w * 4) ? bytes : 0;
}

size_t DecodePngRgba8(const std::string& path) {
    const ByteView file = ReadFile(path);
    return file.size ? DecodeSpng(file.data, file.size, SPNG_FMT_RGBA8) : 0;
}

namespace {

void ReadPngBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* in = static_cast<MemoryInput*>(png_get_io_ptr(png));
    // png_error does not return: it jumps back to the setjmp in DecodeLibpng, so a short file
    // never reaches the copy.
    if (length > in->size - in->pos) png_error(png, "cut short");
    std::memcpy(out, in->data + in->pos, length);
    in->pos += length;
}

}  // namespace

size_t DecodeLibpng(const std::string& path) {
    const ByteView file = ReadFile(path);
    MemoryInput in = {file.data, file.size, 0};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    size_t bytes = 0;
    // A libpng error lands here again with a nonzero result and skips the block. bytes is set only
    // after the last call that can fail, so it is still 0 then, and the destroy below runs on both
    // paths.
    if (info && !setjmp(png_jmpbuf(png))) {
        png_set_read_fn(png, &in, ReadPngBytes);
        png_read_info(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info), h = png_get_image_height(png, info);
        uint8_t* out = Output(rowBytes * h);
        for (size_t y = 0; y < h; ++y) png_read_row(png, out + y * rowBytes, nullptr);
        png_read_end(png, nullptr);
        bytes = rowBytes * h;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return bytes;
}

size_t DecodeHeifRgb(const std::string& path) {
    const ByteView file = ReadFile(path);
    heif_context* ctx = heif_context_alloc();
    heif_context_set_max_decoding_threads(ctx, 0);
    heif_image_handle* handle = nullptr;
    heif_image* image = nullptr;
    size_t bytes = 0;
    // The context refers to file.data without copying, so the buffer must stay untouched until the
    // context is freed. A failed step skips the rest and leaves bytes at 0.
    if (heif_context_read_from_memory_without_copy(ctx, file.data, file.size, nullptr).code == heif_error_Ok &&
        heif_context_get_primary_image_handle(ctx, &handle).code == heif_error_Ok &&
        heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code == heif_error_Ok)
        bytes = size_t(heif_image_get_width(image, heif_channel_interleaved)) *
                size_t(heif_image_get_height(image, heif_channel_interleaved)) * 3;
    heif_image_release(image);
    heif_image_handle_release(handle);
    heif_context_free(ctx);
    return bytes;
}

size_t DecodeAvifBgr(const std::string& path) {
    const ByteView file = ReadFile(path);
    avifDecoder* decoder = avifDecoderCreate();
    decoder->maxThreads = 1;
    size_t bytes = 0;
    if (avifDecoderSetIOMemory(decoder, file.data, file.size) == AVIF_RESULT_OK &&
        avifDecoderParse(decoder) == AVIF_RESULT_OK && avifDecoderNextImage(decoder) == AVIF_RESULT_OK) {
        avifRGBImage rgb;
        // Fills in the picture's width and height, so it has to come before rowBytes is worked
        // out; the format and depth it chose are then replaced.
        avifRGBImageSetDefaults(&rgb, decoder->image);
        rgb.format = AVIF_RGB_FORMAT_BGR;
        rgb.depth = 8;
        rgb.rowBytes = rgb.width * 3;
        bytes = size_t(rgb.rowBytes) * rgb.height;
        rgb.pixels = Output(bytes);
        if (avifImageYUVToRGB(decoder->image, &rgb) != AVIF_RESULT_OK) bytes = 0;
    }
    avifDecoderDestroy(decoder);
    return bytes;
}

size_t DecodeJxlRgb(const std::string& path) {
    const ByteView file = ReadFile(path);
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(dec, file.data, file.size);
    const JxlPixelFormat format{3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    size_t bytes = 0;
    // The first stop is the basic info, where the size is known and the output buffer can be set;
    // the next call then runs on to the full image. Any other status, such as an error or a
    // request for more input from a cut-off file, ends with bytes at 0.
    for (JxlDecoderStatus status; (status = JxlDecoderProcessInput(dec)) != JXL_DEC_FULL_IMAGE;) {
        if (status != JXL_DEC_BASIC_INFO || JxlDecoderImageOutBufferSize(dec, &format, &bytes) != JXL_DEC_SUCCESS ||
            JxlDecoderSetImageOutBuffer(dec, &format, Output(bytes), bytes) != JXL_DEC_SUCCESS) {
            bytes = 0;
            break;
        }
    }
    JxlDecoderDestroy(dec);
    return bytes;
}

size_t CopyPixels(const std::string& path, size_t pixelOffset) {
    const ByteView file = ReadFile(path);
    if (file.size <= pixelOffset) return 0;
    const size_t bytes = file.size - pixelOffset;
    const uint8_t* pixels = file.data + pixelOffset;
    // Some processors' string copy runs ten times slower when the destination
    // lies a few bytes past the source within a 4 KB page, so where the
    // buffers happened to fall decided this floor from run to run. The copy
    // goes to the same page offset as its source, the case any program can
    // arrange.
    uint8_t* out = Output(bytes + kPage);
    // The unsigned difference may wrap, which does no harm because 4096 divides the word's range.
    // With the source 54 bytes into a page and out 4000 bytes in, the shift is 150, and 4150 is
    // again 54 into a page. The shift stays below 4096, which the extra page requested above
    // covers.
    out += (reinterpret_cast<uintptr_t>(pixels) - reinterpret_cast<uintptr_t>(out)) % kPage;
    std::memcpy(out, pixels, bytes);
    Escape(out);
    return bytes;
}

size_t Floor(Format format, const std::string& path) {
    switch (format) {
    case Format::Jpeg: return DecodeJpegBgr(path);
    case Format::Png: return DecodePngRgb8(path);
    case Format::Bmp: return CopyPixels(path, kBmpPixelOffset);
    case Format::Gif: return DecodeGifIndices(path);
    case Format::Tiff: return DecodeTiffRgba(path);
    case Format::IcoBmp: return CopyPixels(path, kIcoBmpPixelOffset);
    case Format::IcoPng: return DecodeIcoPngRgba8(path);
    case Format::Webp: return DecodeWebpBgr(path);
    case Format::Heif: return DecodeHeifRgb(path);
    case Format::Avif: return DecodeAvifBgr(path);
    case Format::Jxl: return DecodeJxlRgb(path);
    case Format::PngAlpha: return DecodePngRgba8(path);
    case Format::WebpAlpha:
    case Format::WebpLosslessAlpha: return DecodeWebpBgra(path);
    }
    // A value outside the listed formats ends here and reads as a failure.
    return 0;
}

}  // namespace bench
