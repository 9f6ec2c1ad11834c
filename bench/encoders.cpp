// Encoders over the libraries the camera decodes with, so the files are what
// those formats' usual writers produce.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <gif_lib.h>
#include <spng.h>
#include <tiffio.h>
#include <turbojpeg.h>

#include "pictures.h"

namespace bench {

namespace {

// giflib's write callback: UserData is the Bytes given to EGifOpen, and returning less than length
// would report a failed write.
int AppendToBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<Bytes*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A 6x7x6 cube: 252 colours spread over the RGB space.
uint8_t CubeIndex(const uint8_t* rgb) { return uint8_t((rgb[0] * 6 / 256) * 42 + (rgb[1] * 7 / 256) * 6 + rgb[2] * 6 / 256); }

}  // namespace

Bytes EncodeJpeg(const Rgb& p, int quality) {
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 TurboJPEG allocates the output itself, so it is copied out and
    // given back with tjFree. The pitch of 0 means rows packed without padding.
    const int status = tjCompress2(tj, p.pixels.data(), p.width, 0, p.height, TJPF_RGB, &jpeg, &size, TJSAMP_420,
                                   quality, 0);
    Bytes out;
    if (status == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    // Checked after the releases, so this throw leaves no library memory behind.
    if (out.empty()) throw std::runtime_error("JPEG encoding failed");
    return out;
}

namespace {

// The pixels must be laid out as colourType says, 8 bits a channel, because SPNG_FMT_PNG takes
// them in the layout of the header.
Bytes EncodeSpng(const Rgb& p, const Bytes& pixels, uint8_t colourType) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr ihdr = {uint32_t(p.width), uint32_t(p.height), 8, colourType, 0, 0, 0};
    spng_set_ihdr(ctx, &ihdr);
    Bytes out;
    if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) == 0) {
        size_t size = 0;
        int error = 0;
        // Taking the buffer passes its ownership to the caller, hence std::free; it can be had
        // only once the image has been finalised.
        auto* png = static_cast<uint8_t*>(spng_get_png_buffer(ctx, &size, &error));
        if (png) out.assign(png, png + size);
        std::free(png);
    }
    spng_ctx_free(ctx);
    if (out.empty()) throw std::runtime_error("PNG encoding failed");
    return out;
}

}  // namespace

Bytes EncodePng(const Rgb& p) { return EncodeSpng(p, p.pixels, SPNG_COLOR_TYPE_TRUECOLOR); }

Bytes EncodePngAlpha(const Rgb& p) {
    Bytes rgba(size_t(p.width) * p.height * 4);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const size_t i = size_t(y) * p.width + x;
            std::copy_n(&p.pixels[3 * i], 3, &rgba[4 * i]);
            // A diagonal ramp from 0 in the first pixel to 255 in the last: at 1920x1080 the
            // divisor is 4917, which is also 2 * 1919 + 1079, and pixel (960, 540) gets 2460 * 255
            // / 4917 = 127.
            rgba[4 * i + 3] = uint8_t((int64_t(x) * 2 + y) * 255 / (int64_t(p.width) * 2 + p.height - 3));
        }
    return EncodeSpng(p, rgba, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA);
}

Bytes EncodeGif(const Rgb& p) {
    // CubeIndex uses 252 entries; the last four stay black, as giflib takes only colour maps whose
    // size is a power of two.
    GifColorType colours[256] = {};
    // Undoes CubeIndex, where i is red level * 42 + green level * 6 + blue level. Index 251 splits
    // into 5, 6 and 5, which gives white.
    for (int i = 0; i < 252; ++i)
        colours[i] = {uint8_t((i / 42) * 255 / 5), uint8_t((i / 6 % 7) * 255 / 6), uint8_t((i % 6) * 255 / 5)};
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, AppendToBytes, &error);
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = gif && map && EGifPutScreenDesc(gif, p.width, p.height, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, p.width, p.height, false, nullptr) == GIF_OK;
    std::vector<GifPixelType> line(size_t(p.width));
    for (int y = 0; ok && y < p.height; ++y) {
        const uint8_t* s = &p.pixels[size_t(y) * p.width * 3];
        for (int x = 0; x < p.width; ++x) line[size_t(x)] = CubeIndex(s + 3 * x);
        ok = EGifPutLine(gif, line.data(), p.width) == GIF_OK;
    }
    // giflib made its own copy of the map for the screen, so this one can go before the file is
    // closed. Closing writes the trailer, so a failure there counts as well.
    GifFreeMapObject(map);
    if (gif && EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    if (!ok) throw std::runtime_error("GIF encoding failed");
    return out;
}

Bytes EncodeTiff(const Rgb& p) {
    char path[] = "/tmp/filecamera-bench-tiff-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) throw std::runtime_error("cannot make a temporary file");
    TIFF* tif = TIFFFdOpen(fd, path, "w");
    bool ok = tif != nullptr;
    if (ok) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        // Compression is set before the predictor, since libtiff knows that tag only once the LZW
        // codec is chosen. The default strip size comes last because it is worked out from fields
        // set above.
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
        for (int y = 0; ok && y < p.height; ++y)
            ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(&p.pixels[size_t(y) * p.width * 3]), uint32_t(y), 0) == 1;
        TIFFClose(tif);  // closes fd as well
    } else {
        close(fd);
    }
    // Read only after TIFFClose, which writes out the last strip and the directory.
    FileBytes file = ReadWholeFile(path);
    std::remove(path);
    if (!ok || !file.size) throw std::runtime_error("TIFF encoding failed");
    return Bytes(file.data.get(), file.data.get() + file.size);
}

namespace {

// What a command-line encoder makes of the picture, written as a PNG first:
// `command` has {in} and {out} for the two files.
Bytes EncodeWithTool(const Bytes& png, std::string command, const char* extension) {
    char dir[] = "/tmp/filecamera-encode-XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("cannot make a temporary directory");
    const std::string in = std::string(dir) + "/in.png", out = std::string(dir) + "/out." + extension;
    FILE* f = std::fopen(in.c_str(), "wb");
    const bool written = f && std::fwrite(png.data(), 1, png.size(), f) == png.size();
    if (f) std::fclose(f);
    // Both placeholders must be present: without one, find returns npos and replace throws.
    command.replace(command.find("{in}"), 4, "'" + in + "'");
    command.replace(command.find("{out}"), 5, "'" + out + "'");
    Bytes encoded;
    // The PNG is closed by now, so its buffered bytes are on file for the tool. A tool that is
    // missing or fails gives a nonzero status, encoded stays empty, and the throw below names the
    // command.
    if (written && std::system((command + " >/dev/null 2>&1").c_str()) == 0) {
        if (FILE* e = std::fopen(out.c_str(), "rb")) {
            uint8_t buffer[65536];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, e)) > 0;) encoded.insert(encoded.end(), buffer, buffer + n);
            std::fclose(e);
        }
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
    // Removes only an empty directory, hence after both files.
    rmdir(dir);
    if (encoded.empty()) throw std::runtime_error("encoding failed: " + command);
    return encoded;
}

}  // namespace

// The tools get a lossless PNG, so the loss in the result comes from their own settings alone.
Bytes EncodeWebp(const Rgb& p) { return EncodeWithTool(EncodePng(p), "cwebp -quiet -q 80 {in} -o {out}", "webp"); }
Bytes EncodeHeif(const Rgb& p) { return EncodeWithTool(EncodePng(p), "heif-enc -q 80 -o {out} {in}", "heic"); }
Bytes EncodeAvif(const Rgb& p) {
    return EncodeWithTool(EncodePng(p), "avifenc -s 8 -y 420 --min 10 --max 16 {in} {out}", "avif");
}
Bytes EncodeJxl(const Rgb& p) { return EncodeWithTool(EncodePng(p), "cjxl -d 1 {in} {out}", "jxl"); }
Bytes EncodeWebpAlpha(const Rgb& p, bool lossless) {
    return EncodeWithTool(EncodePngAlpha(p), lossless ? "cwebp -quiet -lossless {in} -o {out}" : "cwebp -quiet -q 80 {in} -o {out}",
                          "webp");
}

}  // namespace bench
