// Pictures the tests make themselves, so that every behaviour has a small,
// known input on any machine.
#ifndef FILECAMERA_TESTS_FIXTURES_H
#define FILECAMERA_TESTS_FIXTURES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

using Bytes = std::vector<uint8_t>;

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

// A picture in straight RGBA, rows top first.
struct Image {
    int width = 0, height = 0;
    std::vector<Rgba> pixels;
    Image(int w, int h, Rgba fill = {0, 0, 0, 255}) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    Rgba& at(int x, int y) { return pixels[size_t(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};

// Distinct, opaque colours in every pixel, so a misplaced row or a swapped
// channel shows.
Image Pattern(int width, int height);

// A picture with varied colours and alpha, fully transparent and fully
// opaque pixels among them.
Image Translucent(int width, int height);

// Straight R G B A pixels composited over black as a frame shows them: B G R,
// each channel c * a / 255 truncated, as GDI+ draws.
Bytes OverBlack(const uint8_t* rgba, size_t pixels);
// The frame a camera must give for the picture: OverBlack of its pixels.
Bytes ExpectedFrame(const Image& image);

enum class PngColour { Grey = 0, Rgb = 2, Palette = 3, GreyAlpha = 4, Rgba = 6 };
struct PngOptions {
    PngColour colour = PngColour::Rgba;
    uint32_t pixelsPerMetre = 0;  // a pHYs chunk when non-zero
};
// An 8-bit PNG (stored, uncompressed deflate). Grey takes the green channel;
// Palette needs at most 256 distinct colours and writes tRNS for alpha.
Bytes EncodePng(const Image& image, const PngOptions& options = {});

// A BITMAPINFOHEADER BMP of 24 or 32 (BI_RGB) bits, bottom-up or top-down.
Bytes EncodeBmp(const Image& image, int bitsPerPixel = 24, bool topDown = false);

// Stored rows of a device-independent bitmap, of values of the given depth:
// bottom row first unless topDown, packed from the most significant bit
// (below 8 bits) or little-endian, each row padded to 4 bytes.
Bytes DibRows(int width, int height, unsigned bits, bool topDown, const std::function<uint32_t(int, int)>& value);
// An icon's bitmap entry: info header with the doubled height, palette,
// colour rows, AND mask rows (1: transparent; none when empty).
Bytes IconDib(int width, int height, uint16_t bits, const std::vector<Rgba>& palette, const Bytes& colour,
              const Bytes& mask);
// An icon file of one entry (a device-independent bitmap or a PNG file),
// its directory giving width and height bytes (0 meaning 256) and 32 bits.
Bytes EncodeIcon(const Bytes& entry, uint8_t width, uint8_t height);
// An icon of one 32-bit bitmap entry, the picture's B G R A, with the given
// AND mask rows.
Bytes EncodeIcon32(const Image& image, const Bytes& mask);

// The CRC-32 that PNG chunks carry.
uint32_t Crc32(const uint8_t* data, size_t n);

// Little-endian writers for tests that build their own files.
void PutU16(Bytes& out, uint32_t v);
void PutU32(Bytes& out, uint32_t v);
void PutU32be(Bytes& out, uint32_t v);
// A PNG chunk: length, type, body and its CRC.
void PutPngChunk(Bytes& png, const char* type, const Bytes& body);

// A fresh directory of this test process; its files go when the process ends
// normally.
std::string TempDir();
std::string TempPath(const std::string& name);  // TempDir()/name
// Writes bytes to TempDir()/name and returns the full path.
std::string WriteTemp(const std::string& name, const Bytes& bytes);
Bytes ReadFile(const std::string& path);

// The picture corpus: $FILECAMERA_CORPUS, else the one beside the project;
// empty when neither exists.
std::string CorpusDir();

}  // namespace fixtures

#endif
