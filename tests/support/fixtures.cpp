#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#else
#include <unistd.h>
#endif
#include <sys/stat.h>

namespace fixtures {

Image Pattern(int width, int height) {
    Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.at(x, y) = {uint8_t(x * 37 + y * 11), uint8_t(x * 5 + y * 71), uint8_t(x * 113 ^ y * 29), 255};
    return image;
}

Image Translucent(int width, int height) {
    Image image = Pattern(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.at(x, y).a = uint8_t(x == 0 ? 0 : x == 1 ? 255 : x * 40 + y * 17);
    return image;
}

Bytes OverBlack(const uint8_t* rgba, size_t pixels) {
    Bytes bgr(pixels * 3);
    for (size_t i = 0; i < pixels; ++i) {
        const unsigned a = rgba[i * 4 + 3];
        for (int c = 0; c < 3; ++c) bgr[i * 3 + c] = uint8_t(rgba[i * 4 + 2 - c] * a / 255);
    }
    return bgr;
}

Bytes ExpectedFrame(const Image& image) {
    static_assert(sizeof(Rgba) == 4, "pixels are R G B A bytes");
    return OverBlack(reinterpret_cast<const uint8_t*>(image.pixels.data()), image.pixels.size());
}

void PutU16(Bytes& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void PutU32(Bytes& out, uint32_t v) {
    PutU16(out, v & 0xFFFF);
    PutU16(out, v >> 16);
}

Bytes DibRows(int width, int height, unsigned bits, bool topDown, const std::function<uint32_t(int, int)>& value) {
    Bytes out;
    for (int r = 0; r < height; ++r) {
        const int y = topDown ? r : height - 1 - r;
        Bytes row((size_t(width) * bits + 31) / 32 * 4, 0);
        for (int x = 0; x < width; ++x) {
            const uint32_t v = value(x, y);
            if (bits < 8) {
                row[size_t(x) * bits / 8] |= uint8_t(v << (8 - bits - x * bits % 8));
            } else {
                for (unsigned i = 0; i < bits / 8; ++i) row[size_t(x) * bits / 8 + i] = uint8_t(v >> (8 * i));
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

Bytes IconDib(int width, int height, uint16_t bits, const std::vector<Rgba>& palette, const Bytes& colour,
              const Bytes& mask) {
    Bytes dib;
    for (uint32_t v : {40u, uint32_t(width), uint32_t(2 * height)}) PutU32(dib, v);
    PutU16(dib, 1);
    PutU16(dib, bits);
    for (uint32_t v : {0u, 0u, 0u, 0u, uint32_t(palette.size()), 0u}) PutU32(dib, v);
    for (const Rgba& c : palette) dib.insert(dib.end(), {c.b, c.g, c.r, 0});
    dib.insert(dib.end(), colour.begin(), colour.end());
    dib.insert(dib.end(), mask.begin(), mask.end());
    return dib;
}

Bytes EncodeIcon(const Bytes& entry, uint8_t width, uint8_t height) {
    Bytes ico;
    for (uint32_t v : {0u, 1u, 1u}) PutU16(ico, v);
    ico.insert(ico.end(), {width, height, 0, 0});
    PutU16(ico, 1);
    PutU16(ico, 32);
    PutU32(ico, uint32_t(entry.size()));
    PutU32(ico, 22);
    ico.insert(ico.end(), entry.begin(), entry.end());
    return ico;
}

Bytes EncodeIcon32(const Image& image, const Bytes& mask) {
    const Bytes colour = DibRows(image.width, image.height, 32, false, [&](int x, int y) {
        const Rgba& p = image.at(x, y);
        return uint32_t(p.b) | uint32_t(p.g) << 8 | uint32_t(p.r) << 16 | uint32_t(p.a) << 24;
    });
    return EncodeIcon(IconDib(image.width, image.height, 32, {}, colour, mask), uint8_t(image.width),
                      uint8_t(image.height));
}

uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFF;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

void PutU32be(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

void PutPngChunk(Bytes& png, const char* type, const Bytes& body) {
    PutU32be(png, uint32_t(body.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), body.begin(), body.end());
    PutU32be(png, Crc32(png.data() + start, png.size() - start));
}

namespace {

// A zlib stream of stored blocks: valid deflate without a compressor.
Bytes Stored(const Bytes& raw) {
    Bytes z = {0x78, 0x01};
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        PutU16(z, uint32_t(n));
        PutU16(z, uint32_t(~n & 0xFFFF));
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (uint8_t c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    PutU32be(z, b << 16 | a);
    return z;
}

}  // namespace

Bytes EncodePng(const Image& image, const PngOptions& options) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutU32be(header, image.width);
    PutU32be(header, image.height);
    header.insert(header.end(), {8, uint8_t(options.colour), 0, 0, 0});
    PutPngChunk(png, "IHDR", header);
    if (options.pixelsPerMetre) {
        Bytes phys;
        PutU32be(phys, options.pixelsPerMetre);
        PutU32be(phys, options.pixelsPerMetre);
        phys.push_back(1);
        PutPngChunk(png, "pHYs", phys);
    }
    std::map<uint32_t, uint8_t> index;
    auto key = [](const Rgba& p) { return uint32_t(p.r) | p.g << 8 | p.b << 16 | uint32_t(p.a) << 24; };
    if (options.colour == PngColour::Palette) {
        Bytes plte, trns;
        for (const Rgba& p : image.pixels) {
            if (index.count(key(p))) continue;
            if (index.size() == 256) throw std::invalid_argument("more than 256 colours");
            index[key(p)] = uint8_t(index.size());
            plte.insert(plte.end(), {p.r, p.g, p.b});
            trns.push_back(p.a);
        }
        PutPngChunk(png, "PLTE", plte);
        PutPngChunk(png, "tRNS", trns);
    }
    Bytes raw;
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < image.width; ++x) {
            const Rgba& p = image.at(x, y);
            switch (options.colour) {
            case PngColour::Grey: raw.push_back(p.g); break;
            case PngColour::GreyAlpha: raw.insert(raw.end(), {p.g, p.a}); break;
            case PngColour::Rgb: raw.insert(raw.end(), {p.r, p.g, p.b}); break;
            case PngColour::Rgba: raw.insert(raw.end(), {p.r, p.g, p.b, p.a}); break;
            case PngColour::Palette: raw.push_back(index[key(p)]); break;
            }
        }
    }
    PutPngChunk(png, "IDAT", Stored(raw));
    PutPngChunk(png, "IEND", {});
    return png;
}

Bytes EncodeBmp(const Image& image, int bitsPerPixel, bool topDown) {
    const uint32_t bytesPerPixel = uint32_t(bitsPerPixel / 8);
    const uint32_t stride = (uint32_t(image.width) * bytesPerPixel + 3) & ~3u;
    const uint32_t pixelBytes = stride * uint32_t(image.height);
    Bytes bmp = {'B', 'M'};
    PutU32(bmp, 54 + pixelBytes);
    PutU32(bmp, 0);
    PutU32(bmp, 54);
    PutU32(bmp, 40);
    PutU32(bmp, uint32_t(image.width));
    PutU32(bmp, uint32_t(topDown ? -image.height : image.height));
    PutU16(bmp, 1);
    PutU16(bmp, uint32_t(bitsPerPixel));
    PutU32(bmp, 0);  // BI_RGB
    PutU32(bmp, pixelBytes);
    PutU32(bmp, 2835);
    PutU32(bmp, 2835);
    PutU32(bmp, 0);
    PutU32(bmp, 0);
    for (int row = 0; row < image.height; ++row) {
        const int y = topDown ? row : image.height - 1 - row;
        const size_t start = bmp.size();
        for (int x = 0; x < image.width; ++x) {
            const Rgba& p = image.at(x, y);
            bmp.insert(bmp.end(), {p.b, p.g, p.r});
            if (bytesPerPixel == 4) bmp.push_back(p.a);
        }
        bmp.resize(start + stride, 0);
    }
    return bmp;
}

namespace {

#ifdef _WIN32
int ProcessId() { return _getpid(); }
#else
int ProcessId() { return getpid(); }
#endif

// The process that made the folder, which alone removes it: a child forked
// by a test that ends with exit() leaves it to its parent.
int owner = 0;

// The folder goes when its process ends, unless a test failed: then its
// path is printed so that what the test wrote can be looked at.
void RemoveTempDir() {
    if (ProcessId() != owner) return;
    const std::string& dir = TempDir();
    if (::testing::UnitTest::GetInstance()->Failed()) {
        std::fprintf(stderr, "test files kept in %s\n", dir.c_str());
        return;
    }
    std::error_code error;
    std::filesystem::remove_all(dir, error);
    if (error) std::fprintf(stderr, "cannot remove %s: %s\n", dir.c_str(), error.message().c_str());
}

}  // namespace

std::string TempDir() {
    static const std::string dir = [] {
        owner = ProcessId();
#ifdef _WIN32
        const char* base = std::getenv("TEMP");
        std::string d = std::string(base ? base : ".") + "\\filecamera-test-" + std::to_string(owner);
        _mkdir(d.c_str());
#else
        const char* base = std::getenv("TMPDIR");
        std::string d = std::string(base ? base : "/tmp") + "/filecamera-test-" + std::to_string(owner);
        mkdir(d.c_str(), 0700);
#endif
        return d;
    }();
    static const bool removedAtExit = std::atexit(RemoveTempDir) == 0;
    (void)removedAtExit;
    return dir;
}

std::string TempPath(const std::string& name) {
#ifdef _WIN32
    return TempDir() + "\\" + name;
#else
    return TempDir() + "/" + name;
#endif
}

std::string WriteTemp(const std::string& name, const Bytes& bytes) {
    const std::string path = TempPath(name);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
    return path;
}

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CorpusDir() {
    struct stat st;
    const char* env = std::getenv("FILECAMERA_CORPUS");
    const std::string dir = env && *env ? env : FILECAMERA_CORPUS_DEFAULT;
    return stat((dir + "/README.md").c_str(), &st) == 0 ? dir : std::string();
}

}  // namespace fixtures
