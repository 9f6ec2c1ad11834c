// The GIF adapter on GIFs written here with giflib's encoder, and on the
// corpus's GIFs. Frames are judged as the camera would show them: the picture
// composited over black.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "camera_library.h"
#include "formats.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "picture_files.h"

using fixtures::Bytes;
using fixtures::Image;
using fixtures::Rgba;

namespace {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlaced = false;
    std::vector<GifColorType> local;  // none when empty
    int transparent = -1;
    std::vector<uint8_t> indices;  // width * height, rows top first
};

struct GifFile {
    int width = 0, height = 0;
    std::vector<GifColorType> global;  // none when empty
    std::vector<GifFrame> frames;
    // Cuts the global map down to this many entries after encoding, leaving
    // the frames' indices as they were: giflib's encoder itself masks indices
    // to the map's size.
    int globalEntriesKept = 0;
};

int Append(GifFileType* gif, const GifByteType* bytes, int n) {
    static_cast<Bytes*>(gif->UserData)->insert(static_cast<Bytes*>(gif->UserData)->end(), bytes, bytes + n);
    return n;
}

// Colour maps must have a power-of-two size; a null map when empty.
ColorMapObject* MakeMap(const std::vector<GifColorType>& colours) {
    return colours.empty() ? nullptr : GifMakeMapObject(int(colours.size()), colours.data());
}

void PutFrame(GifFileType* gif, const GifFrame& f) {
    if (f.transparent >= 0) {
        const GifByteType control[4] = {1, 0, 0, GifByteType(f.transparent)};
        ASSERT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
    }
    ColorMapObject* local = MakeMap(f.local);
    ASSERT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlaced, local), GIF_OK);
    GifFreeMapObject(local);
    std::vector<int> order;
    if (f.interlaced) {
        for (auto [start, step] : {std::pair{0, 8}, {4, 8}, {2, 4}, {1, 2}})
            for (int y = start; y < f.height; y += step) order.push_back(y);
    } else {
        for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order) {
        std::vector<GifPixelType> line(f.indices.begin() + size_t(y) * f.width, f.indices.begin() + size_t(y + 1) * f.width);
        ASSERT_EQ(EGifPutLine(gif, line.data(), f.width), GIF_OK);
    }
}

Bytes EncodeGif(const GifFile& file) {
    Bytes out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, Append, &error);
    EXPECT_NE(gif, nullptr);
    if (!gif) return out;
    EGifSetGifVersion(gif, true);
    ColorMapObject* global = MakeMap(file.global);
    EXPECT_EQ(EGifPutScreenDesc(gif, file.width, file.height, 8, 0, global), GIF_OK);
    GifFreeMapObject(global);
    for (const GifFrame& f : file.frames) PutFrame(gif, f);
    EXPECT_EQ(EGifCloseFile(gif, &error), GIF_OK);
    if (file.globalEntriesKept > 0) {
        int bits = 0;
        while ((2 << bits) < file.globalEntriesKept) ++bits;
        out[10] = uint8_t((out[10] & ~7) | bits);
        out.erase(out.begin() + 13 + (2 << bits) * 3, out.begin() + 13 + file.global.size() * 3);
    }
    return out;
}

bool Decode(const Bytes& bytes, imaging::Picture& picture) {
    return imaging::DecodeGif({bytes.data(), bytes.size()}, picture) == imaging::Outcome::Decoded;
}

const std::vector<GifColorType> kGlobal = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
const std::vector<GifColorType> kWide = {{255, 0, 0},  {0, 255, 0},  {0, 0, 255},  {255, 255, 255},
                                         {9, 9, 9}, {99, 99, 99}, {199, 199, 199}, {255, 255, 0}};
const std::vector<GifColorType> kLocal = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}, {200, 150, 100}};

// A w x h frame whose index at (x, y) is (x + 2y) % modulo: every row differs
// from its neighbours, so a misplaced row shows.
GifFrame Frame(int w, int h, int modulo = 4) {
    GifFrame f;
    f.width = w, f.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.indices.push_back(uint8_t((x + 2 * y) % modulo));
    return f;
}

Rgba Colour(const std::vector<GifColorType>& map, int index) {
    return {map[index].Red, map[index].Green, map[index].Blue, 255};
}

// What a frame shows on a black screen of the given size; transparent and
// out-of-map indices and uncovered pixels are black.
Image Expected(int width, int height, const GifFrame& f, const std::vector<GifColorType>& map) {
    Image image(width, height, {0, 0, 0, 0});
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int sx = f.left + x, sy = f.top + y;
            const int index = f.indices[size_t(y) * f.width + x];
            if (sx < width && sy < height && index != f.transparent && index < int(map.size()))
                image.at(sx, sy) = Colour(map, index);
        }
    return image;
}

struct PlacementCase {
    const char* name;
    GifFile file;
    int width, height;  // of the picture
    std::vector<GifColorType> shown;  // the colour map the first frame uses
    imaging::Layout layout;
};

GifFrame At(GifFrame f, int left, int top) {
    f.left = left, f.top = top;
    return f;
}
GifFrame Interlaced(GifFrame f) {
    f.interlaced = true;
    return f;
}
GifFrame WithLocal(GifFrame f, int transparent) {
    f.local = kLocal;
    f.transparent = transparent;
    return f;
}

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class GifPlacement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(GifPlacement, ShowsTheFirstFrameWhereItBelongs) {
    const PlacementCase& c = GetParam();
    imaging::Picture picture;
    ASSERT_TRUE(Decode(EncodeGif(c.file), picture));
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
    EXPECT_EQ(picture.layout(), c.layout);
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(Expected(c.width, c.height, c.file.frames[0], c.shown)));
}

const auto kBgr = imaging::Layout::Bgr24;
const auto kBgra = imaging::Layout::Bgra32;

INSTANTIATE_TEST_SUITE_P(
    Gif, GifPlacement,
    ::testing::Values(
        PlacementCase{"FullScreen", {7, 5, kGlobal, {Frame(7, 5)}}, 7, 5, kGlobal, kBgr},
        // 19 rows: every interlace pass, the last ones short.
        PlacementCase{"Interlaced", {5, 19, kGlobal, {Interlaced(Frame(5, 19))}}, 5, 19, kGlobal, kBgr},
        PlacementCase{"LocalMapAndTransparentIndex", {6, 4, kGlobal, {WithLocal(Frame(6, 4), 2)}}, 6, 4, kLocal, kBgra},
        PlacementCase{"LocalMapWithoutGlobal", {6, 4, {}, {WithLocal(Frame(6, 4), -1)}}, 6, 4, kLocal, kBgr},
        // Indices 4 to 7 lie past a 4-entry map.
        PlacementCase{"IndexPastTheMap", {8, 3, kWide, {Frame(8, 3, 8)}, 4}, 8, 3, kGlobal, kBgr},
        PlacementCase{"SmallerFrameAtItsOffset", {12, 9, kGlobal, {At(Frame(5, 4), 3, 2)}}, 12, 9, kGlobal, kBgra},
        PlacementCase{"FramePastTheScreenIsClipped", {6, 5, kGlobal, {At(Frame(5, 4), 3, 2)}}, 6, 5, kGlobal, kBgra},
        PlacementCase{"FrameEntirelyOffTheScreen", {4, 4, kGlobal, {At(Frame(3, 3), 6, 1)}}, 4, 4, kGlobal, kBgra},
        PlacementCase{"EmptyScreenTakesTheFrameExtent", {0, 0, kGlobal, {At(Frame(5, 4), 2, 1)}}, 7, 5, kGlobal, kBgra},
        PlacementCase{"LaterFramesIgnored", {6, 6, kGlobal, {At(Frame(3, 3), 1, 1), WithLocal(Frame(6, 6), -1)}}, 6, 6,
                      kGlobal, kBgra}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole way through the camera: the file is known by its first bytes and
// its frame is the screen.
TEST(Gif, CameraShowsTheLogicalScreen) {
    ASSERT_TRUE(Library().loaded());
    const GifFrame f = WithLocal(At(Frame(5, 4), 3, 2), 1);
    const std::string path = fixtures::WriteTemp("offset.gif", EncodeGif({12, 9, kGlobal, {f}}));
    int width = 0, height = 0;
    const Bytes frame = Library().Frame(path, &width, &height);
    EXPECT_EQ(width, 12);
    EXPECT_EQ(height, 9);
    EXPECT_EQ(frame, fixtures::ExpectedFrame(Expected(12, 9, f, kLocal)));
}

TEST(Gif, FileEndingInsideTheFrameKeepsTheRowsBeforeTheEnd) {
    // 64 rows of incompressible indices so that the cut falls well inside.
    GifFrame f;
    f.width = 64, f.height = 64;
    uint32_t seed = 1;
    for (int i = 0; i < 64 * 64; ++i) f.indices.push_back(uint8_t((seed = seed * 1103515245 + 12345) >> 28 & 3));
    Bytes gif = EncodeGif({64, 64, kGlobal, {f}});
    gif.resize(gif.size() / 2);
    imaging::Picture picture;
    ASSERT_TRUE(Decode(gif, picture));
    ASSERT_EQ(picture.width(), 64);
    const Bytes frame = fixtures::DrawnFrame(picture);
    const Bytes whole = fixtures::ExpectedFrame(Expected(64, 64, f, kGlobal));
    const size_t rowBytes = 64 * 3;
    EXPECT_TRUE(std::equal(frame.begin(), frame.begin() + 8 * rowBytes, whole.begin())) << "early rows lost";
    EXPECT_TRUE(std::all_of(frame.end() - 8 * rowBytes, frame.end(), [](uint8_t b) { return b == 0; }))
        << "rows past the end are not black";
}

// Cut after the last pixel data: without the zero byte that ends the data
// and the trailer, every row is still there.
TEST(Gif, FileEndingRightAfterThePixelsShowsThemAll) {
    const GifFrame f = Frame(9, 7);
    Bytes gif = EncodeGif({9, 7, kGlobal, {f}});
    ASSERT_EQ(gif.back(), 0x3B);
    gif.resize(gif.size() - 2);
    imaging::Picture picture;
    ASSERT_TRUE(Decode(gif, picture));
    EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(Expected(9, 7, f, kGlobal)));
}

// The trailer straight after the last data block: giflib reads it as the
// length of one more block and fails after writing the last row whole.
TEST(Gif, DataWithoutItsEmptyBlockShowsEveryRow) {
    const GifFrame f = Frame(9, 7);
    Bytes gif = EncodeGif({9, 7, kGlobal, {f}});
    const size_t data = std::find(gif.begin() + 13 + 12, gif.end(), 0x2C) - gif.begin() + 10;
    ASSERT_LT(data, gif.size());
    gif.resize(data);
    // Literals that stop right after the last pixel: no end code, no empty block.
    Bytes blocks = pictures::LzwLiterals(f.indices, false);
    blocks.pop_back();
    gif.insert(gif.end(), blocks.begin(), blocks.end());
    gif.push_back(0x3B);
    for (const bool trailer : {true, false}) {
        if (!trailer) gif.pop_back();
        imaging::Picture picture;
        ASSERT_TRUE(Decode(gif, picture));
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(Expected(9, 7, f, kGlobal)))
            << (trailer ? "with" : "without") << " the trailer";
    }
}

// A plain LZW encoder for any minimum code size, independent of the
// adapter's decoder: the longest known string each time, a table of at most
// 4096 codes, and when it is full either a clear code or, without
// clearWhenFull, codes kept as they are. Returns the code size byte and the
// data blocks; the codes end with the end code, with nothing (the data just
// stops), or with a code the table cannot hold yet (a code past it, or no
// literal right after a clear) followed by rows of literals that a decoder
// taking it would show.
enum class Ending { EndCode, None, PastTheTable, NoLiteralAfterClear, EndCodeThenMore };
Bytes Lzw(const std::vector<uint16_t>& indices, int minCodeSize, bool clearWhenFull, Ending ending = Ending::EndCode) {
    const unsigned clear = 1u << minCodeSize;
    Bytes packed;
    uint32_t bits = 0;
    int count = 0, width = minCodeSize + 1;
    std::map<std::pair<unsigned, unsigned>, unsigned> table;
    unsigned next = clear + 2;
    // The decoder adds a code one step after the encoder, and widens its
    // codes when its table reaches the width's limit.
    auto put = [&](unsigned code) {
        while ((1u << width) < next && width < 12) ++width;
        bits |= code << count;
        for (count += width; count >= 8; count -= 8, bits >>= 8) packed.push_back(uint8_t(bits));
    };
    auto reset = [&] { table.clear(), next = clear + 2, width = minCodeSize + 1; };
    put(clear);
    int prefix = -1;
    for (const uint16_t index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        if (const auto known = table.find({unsigned(prefix), index}); known != table.end()) {
            prefix = int(known->second);
            continue;
        }
        put(unsigned(prefix));
        if (next < 4096) table[{unsigned(prefix), index}] = next++;
        if (next == 4096 && clearWhenFull) put(clear), reset();
        prefix = index;
    }
    put(unsigned(prefix));
    if (next < 4096) ++next;
    if (ending == Ending::EndCode || ending == Ending::EndCodeThenMore) put(clear + 1);
    if (ending == Ending::PastTheTable) put(next);
    if (ending == Ending::NoLiteralAfterClear) put(clear), reset(), put(clear + 2);
    if (ending != Ending::EndCode && ending != Ending::None)
        for (int i = 0; i < 200; ++i) put(0);
    if (count) packed.push_back(uint8_t(bits));
    return pictures::GifImageData(minCodeSize, packed);
}

// A screen-sized frame with its image data replaced by the given code size
// byte and blocks; the colour map is the global one or the frame's own.
Bytes WithImageData(int width, int height, const std::vector<GifColorType>& map, const Bytes& data,
                    bool local = false) {
    GifFrame frame = Frame(width, height);
    if (local) frame.local = map;
    Bytes gif = EncodeGif({width, height, local ? std::vector<GifColorType>{} : map, {frame}});
    const size_t mapBytes = map.size() * 3;
    const size_t descriptor = std::find(gif.begin() + 13 + long(local ? 0 : mapBytes), gif.end(), 0x2C) - gif.begin();
    gif.resize(descriptor + 10 + (local ? mapBytes : 0));
    gif.insert(gif.end(), data.begin(), data.end());
    gif.push_back(0x3B);
    return gif;
}

// Runs of a few pixels of pseudo-random indices below `range`: strings of
// every length, the code that names the string being defined, and tables
// that fill up many times over.
std::vector<uint16_t> Indices(size_t n, unsigned range) {
    std::vector<uint16_t> indices;
    uint32_t state = 12345;
    while (indices.size() < n) {
        state = state * 1103515245 + 12345;
        indices.insert(indices.end(), std::min<size_t>((state >> 8) % 5 + 1, n - indices.size()),
                       uint16_t((state >> 16) % range));
    }
    return indices;
}

// Minimum code sizes of 9 to 11 still give codes of at most 12 bits; giflib
// refuses them, so the adapter decodes them itself. Size 8, which giflib
// decodes, shows that the encoder here writes what a decoder reads. Indices
// past the 256 colours are black.
TEST(Gif, EveryMinimumCodeSizeShowsItsPicture) {
    const int w = 213, h = 167;
    std::vector<GifColorType> map(256);
    for (int i = 0; i < 256; ++i) map[size_t(i)] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7)};
    for (const int codeSize : {8, 9, 10, 11})
        for (const bool clearWhenFull : {true, false}) {
            const bool local = !clearWhenFull;
            SCOPED_TRACE(testing::Message() << "minimum code size " << codeSize << (clearWhenFull ? ", clears" : "")
                                            << (local ? ", local colour map" : ""));
            const std::vector<uint16_t> indices = Indices(size_t(w) * h, codeSize == 8 ? 256 : 300);
            Image expected(w, h, {0, 0, 0, 255});
            for (int i = 0; i < w * h; ++i)
                if (indices[size_t(i)] < 256) expected.at(i % w, i / w) = Colour(map, indices[size_t(i)]);
            const Bytes gif = WithImageData(w, h, map, Lzw(indices, codeSize, clearWhenFull), local);
            imaging::Picture picture;
            ASSERT_TRUE(Decode(gif, picture));
            EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected));
        }
}

// Wide codes end where their data does, as giflib's do: the rows decoded
// before are kept, whether it stops between blocks or inside one. So do the
// end code, a code the table cannot hold yet and the data's empty block,
// whatever follows them (here codes that would be rows).
TEST(Gif, WideCodesEndingEarlyKeepTheRowsBefore) {
    const int w = 40, h = 30;
    const std::vector<uint16_t> indices = Indices(size_t(w) * 10, 4);
    Image expected(w, h, {0, 0, 0, 0});
    for (int i = 0; i < w * 10; ++i) expected.at(i % w, i / w) = Colour(kGlobal, indices[size_t(i)]);
    // Zero bytes give literal codes however the codes before them end.
    Bytes zeroBlock(256, 0);
    zeroBlock[0] = 255;
    const struct {
        const char* name;
        Ending ending;
    } cases[] = {{"cut", Ending::None},
                 {"cut inside a block", Ending::None},
                 {"codes after the end code", Ending::EndCodeThenMore},
                 {"more blocks after the empty one", Ending::None},
                 {"a code past the table", Ending::PastTheTable},
                 {"no literal after a clear", Ending::NoLiteralAfterClear}};
    for (const auto& c : cases) {
        Bytes gif = WithImageData(w, h, kGlobal, Lzw(indices, 10, true, c.ending));
        if (c.name == cases[0].name) gif.resize(gif.size() - 2);  // no empty block, no trailer
        if (c.name == cases[1].name) gif.resize(gif.size() - 2), gif.push_back(255);  // its bytes never come
        if (c.name == cases[3].name) gif.insert(gif.end() - 1, zeroBlock.begin(), zeroBlock.end());
        imaging::Picture picture;
        ASSERT_TRUE(Decode(gif, picture)) << c.name;
        EXPECT_EQ(fixtures::DrawnFrame(picture), fixtures::ExpectedFrame(expected)) << c.name;
    }
}

TEST(Gif, Refused) {
    const Bytes good = EncodeGif({4, 4, kGlobal, {Frame(4, 4)}});
    // A huge frame whose few bytes cannot hold it; a screen past the size
    // limit; no image at all; a cut header.
    Bytes hugeFrame = EncodeGif({20000, 20000, kGlobal, {Frame(1, 1)}});
    const Bytes hugeScreen = EncodeGif({65535, 65535, kGlobal, {Frame(4, 4)}});
    const Bytes noImage = EncodeGif({4, 4, kGlobal, {}});
    // The image descriptor's width and height follow its 0x2C separator and
    // left/top words.
    const size_t descriptor = std::find(hugeFrame.begin() + 13 + 12, hugeFrame.end(), 0x2C) - hugeFrame.begin();
    ASSERT_LT(descriptor + 9, hugeFrame.size());
    for (size_t i : {descriptor + 5, descriptor + 7}) hugeFrame[i] = 0x20, hugeFrame[i + 1] = 0x4E;  // 20000
    using imaging::Outcome;
    fixtures::ExpectReasons(imaging::DecodeGif, {
        {"huge frame", hugeFrame, Outcome::CutShort},
        {"huge screen", hugeScreen, Outcome::TooLarge},
        {"no image", noImage, Outcome::BadHeader},
        {"cut header", Bytes(good.begin(), good.begin() + 10), Outcome::CutShort},
        {"minimum code size 12", WithImageData(4, 4, kGlobal, Lzw(std::vector<uint16_t>(16, 1), 12, true)),
         Outcome::BadHeader},
    });
}

std::vector<std::string> CorpusGifs() {
    std::vector<std::string> paths;
    const std::string corpus = fixtures::CorpusDir();
    for (const char* folder : {"/mixed/gif/anim", "/mixed/gif/simple"}) {
        if (corpus.empty()) break;
        if (DIR* dir = opendir((corpus + folder).c_str())) {
            while (const dirent* entry = readdir(dir))
                if (std::string name = entry->d_name; name.size() > 4 && name.substr(name.size() - 4) == ".gif")
                    paths.push_back(corpus + folder + "/" + name);
            closedir(dir);
        }
    }
    return paths;
}

// Every corpus GIF gives a picture the size of its logical screen.
TEST(Gif, CorpusFilesShowTheirLogicalScreen) {
    const std::vector<std::string> paths = CorpusGifs();
    if (paths.empty()) GTEST_SKIP() << "picture corpus not found (set FILECAMERA_CORPUS)";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        const Bytes bytes = fixtures::ReadFile(path);
        ASSERT_GE(bytes.size(), 10u);
        imaging::Picture picture;
        ASSERT_TRUE(Decode(bytes, picture));
        EXPECT_EQ(picture.width(), bytes[6] | bytes[7] << 8);
        EXPECT_EQ(picture.height(), bytes[8] | bytes[9] << 8);
    }
}

}  // namespace
