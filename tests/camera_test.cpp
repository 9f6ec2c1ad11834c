// The camera as a host sees it: the built library loaded at run time and
// called only through the public header.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "camera_library.h"
#include "fixtures.h"

using fixtures::Bytes;
using fixtures::Image;

namespace {

// Turns small generated pictures, and the shipped cards, into frames through the loaded library
// and compares the bytes with what the same picture should give. A test usually encodes an
// in-memory picture to a temporary file, then either lets Library().Frame fetch the whole frame or
// makes the calls itself: Create, GetBufferSize to size the buffer, GetImage, and Release. Tests
// that go on after a null Create show that a failed load leaves the shared library usable. SetUp
// stops a test before its body runs if the library did not load.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Library().loaded()) << "the built library did not load"; }
};

TEST_F(CameraTest, SizesOfA640By480Picture) {
    const std::string path = fixtures::WriteTemp("640x480.bmp", fixtures::EncodeBmp(fixtures::Pattern(640, 480)));
    TCameraAbstract* camera = Library().Create(path);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetWidth(), 640);
    EXPECT_EQ(camera->GetHeight(), 480);
    // Three bytes a pixel with nothing between rows: 640 * 480 * 3 = 921600.
    EXPECT_EQ(camera->GetBufferSize(), 921600);
    camera->Release();
}

// The shipped test cards load at their sizes, the right way round (the corner
// marker white at the top left) and in B, G, R (the bars red, green, blue
// from the left along the middle row).
TEST_F(CameraTest, ShippedTestCardsLoadAtTheirSizes) {
    const struct {
        const char* name;
        int width, height;
    } cards[] = {{"testcard.png", 640, 480},
                 {"testcard-641x479.png", 641, 479},
                 {"testcard-1280x720.png", 1280, 720},
                 {"testcard-1920x1080.png", 1920, 1080}};
    for (const auto& card : cards) {
        int width = 0, height = 0;
        const Bytes frame = Library().Frame(std::string(FILECAMERA_SAMPLES) + "/" + card.name, &width, &height);
        EXPECT_EQ(width, card.width) << card.name;
        EXPECT_EQ(height, card.height) << card.name;
        // Fatal on a mismatch, because the pixel lookups below index into the frame. The size_t
        // cast comes first so that the whole product is computed in that type.
        ASSERT_EQ(frame.size(), size_t(card.width) * card.height * 3) << card.name;
        auto pixel = [&](int x, int y) {
            const auto at = frame.begin() + (ptrdiff_t(y) * width + x) * 3;
            return Bytes(at, at + 3);
        };
        EXPECT_EQ(pixel(2, 2), (Bytes{255, 255, 255})) << card.name;
        // Dark grey here and white at the left: a frame mirrored left to right would swap the two.
        EXPECT_EQ(pixel(width - 3, 2), (Bytes{40, 40, 40})) << card.name;
        // Where each bar first shows on the middle row.
        const Bytes bars[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
        // -1 means not seen yet; the scan stores a column only while the entry is negative, so the
        // leftmost match stays.
        int first[3] = {-1, -1, -1};
        for (int x = 0; x < width; ++x)
            for (int i = 0; i < 3; ++i)
                if (first[i] < 0 && pixel(x, height / 2) == bars[i]) first[i] = x;
        // Checking first[0] against 0 is enough: a bar never found stays at -1 and breaks the
        // rising order. With red and blue swapped, first[0] would lie to the right of first[2].
        EXPECT_TRUE(first[0] >= 0 && first[0] < first[1] && first[1] < first[2]) << card.name;
    }
}

TEST_F(CameraTest, GetImageWritesExactlyOneFrameEveryTime) {
    const Image picture = fixtures::Pattern(5, 2);
    const std::string path = fixtures::WriteTemp("guard.bmp", fixtures::EncodeBmp(picture));
    TCameraAbstract* camera = Library().Create(path);
    ASSERT_NE(camera, nullptr);
    const int size = camera->GetBufferSize();
    // 5 * 2 * 3 = 30. Rows padded to four bytes, as in the BMP itself, would take 16 bytes each
    // and give 32.
    ASSERT_EQ(size, 30);
    const size_t guard = 64;
    for (int grab = 0; grab < 3; ++grab) {
        // A fresh buffer for each grab, so a frame left from the previous grab cannot pass for a
        // new one. The 64 bytes of 0xA5 on both sides show a write outside the frame.
        std::vector<unsigned char> buffer(guard + size + guard, 0xA5);
        EXPECT_EQ(camera->GetImage(buffer.data() + guard), size);
        const Bytes frame(buffer.begin() + guard, buffer.begin() + guard + size);
        EXPECT_EQ(frame, fixtures::ExpectedFrame(picture)) << "grab " << grab;
        for (size_t i = 0; i < guard; ++i) {
            ASSERT_EQ(buffer[i], 0xA5) << "byte before the frame written";
            ASSERT_EQ(buffer[guard + size + i], 0xA5) << "byte after the frame written";
        }
    }
    camera->Release();
}

TEST_F(CameraTest, TwoCamerasOnOneFileAreEqualAndIndependent) {
    const Image picture = fixtures::Pattern(7, 3);
    const std::string path = fixtures::WriteTemp("twice.bmp", fixtures::EncodeBmp(picture));
    TCameraAbstract* first = Library().Create(path);
    TCameraAbstract* second = Library().Create(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    Bytes a(first->GetBufferSize()), b(second->GetBufferSize());
    first->GetImage(a.data());
    // Released before the second camera is read, so the second must still deliver its frame once
    // the first is gone.
    first->Release();
    second->GetImage(b.data());
    EXPECT_EQ(a, b);
    // Equality alone would also hold for two frames wrong in the same way.
    EXPECT_EQ(b, fixtures::ExpectedFrame(picture));
    second->Release();
}

TEST_F(CameraTest, NamesWithoutAPictureGiveNullAndTheLibraryGoesOn) {
    const std::string notAPicture = fixtures::WriteTemp("text.bmp", Bytes{'h', 'e', 'l', 'l', 'o'});
    const std::string empty = fixtures::WriteTemp("empty.png", Bytes{});
    const std::string cases[] = {
        fixtures::TempDir() + "/no-such-file.png", "", fixtures::TempDir(), notAPicture, empty,
    };
    for (const std::string& name : cases) EXPECT_EQ(Library().Create(name), nullptr) << "'" << name << "'";
    const std::string good = fixtures::WriteTemp("after.bmp", fixtures::EncodeBmp(fixtures::Pattern(2, 2)));
    // 2 * 2 * 3 = 12 bytes, loaded after the five failures above.
    EXPECT_EQ(Library().Frame(good).size(), 12u);
}

// Frame layout: rows top first, B G R, no row padding, alpha over black.
struct LayoutCase {
    // Serves both as the temporary file's name and, with punctuation replaced, as the test's name,
    // so it must stay unique after that replacement.
    const char* name;
    int width, height;
    Bytes (*encode)(const Image&);
    // When set, the test replaces the pattern's alpha values before encoding.
    bool translucent;
};

// Width 5 gives 15-byte rows, so leftover BMP padding would show. The 3 x 3 palette picture needs
// at most nine entries, within PNG's limit of 256. The large frames take 4096 * 3000 * 3 =
// 36864000 bytes, above the 33554432 of 32 MiB.
const LayoutCase kLayoutCases[] = {
    {"one-pixel.bmp", 1, 1, [](const Image& i) { return fixtures::EncodeBmp(i); }, false},
    {"five-by-two.bmp", 5, 2, [](const Image& i) { return fixtures::EncodeBmp(i); }, false},
    {"top-down.bmp", 5, 3, [](const Image& i) { return fixtures::EncodeBmp(i, 24, true); }, false},
    {"rgb.png", 5, 2, [](const Image& i) { return fixtures::EncodePng(i, {fixtures::PngColour::Rgb}); }, false},
    {"palette.png", 3, 3, [](const Image& i) { return fixtures::EncodePng(i, {fixtures::PngColour::Palette}); },
     true},
    {"alpha.png", 6, 4, [](const Image& i) { return fixtures::EncodePng(i); }, true},
    // Frames past 32 MiB come from a mapping of their own.
    {"large.png", 4096, 3000, [](const Image& i) { return fixtures::EncodePng(i, {fixtures::PngColour::Rgb}); },
     false},
    {"large-alpha.png", 4096, 3000, [](const Image& i) { return fixtures::EncodePng(i); }, true},
};

class FrameLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(FrameLayoutTest, FrameIsPackedBgrTopFirst) {
    const LayoutCase& c = GetParam();
    Image picture = fixtures::Pattern(c.width, c.height);
    // Alpha runs 0, 97, 194, 35 and so on; 97 is odd, so all 256 values occur before the sequence
    // repeats. It is set before both the encoding and the expected frame are made, so both see the
    // same alpha.
    if (c.translucent)
        for (size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i].a = uint8_t(i * 97 % 256);
    int width = 0, height = 0;
    const Bytes frame = Library().Frame(fixtures::WriteTemp(c.name, c.encode(picture)), &width, &height);
    EXPECT_EQ(width, c.width);
    EXPECT_EQ(height, c.height);
    EXPECT_EQ(frame, fixtures::ExpectedFrame(picture));
}

INSTANTIATE_TEST_SUITE_P(Pictures, FrameLayoutTest, ::testing::ValuesIn(kLayoutCases),
                         [](const auto& info) {
                             // GoogleTest accepts only letters, digits and underscores here:
                             // "five-by-two.bmp" becomes "five_by_two_bmp".
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// Noise does not compress: a file over 2 MiB, which is read into a mapping
// of its own rather than the heap, gives its picture whole.
TEST_F(CameraTest, LargeFileGivesItsPicture) {
    Image noise = fixtures::Pattern(1024, 1024);
    // A fixed start value gives the same noise, and so the same file, on every run.
    uint32_t state = 1;
    for (fixtures::Rgba& p : noise.pixels) {
        state = state * 1664525u + 1013904223u;
        // The lowest byte of the state is left out because its bits repeat after at most 256
        // steps, which would make the noise easier to compress.
        p = {uint8_t(state >> 24), uint8_t(state >> 16), uint8_t(state >> 8), 255};
    }
    const Bytes file = fixtures::EncodePng(noise, {fixtures::PngColour::Rgb});
    // Makes sure the file really passes 2097152 bytes; a smaller one would not test the large-file
    // case.
    ASSERT_GT(file.size(), size_t{2} << 20);
    EXPECT_EQ(Library().Frame(fixtures::WriteTemp("noise.png", file)), fixtures::ExpectedFrame(noise));
}

TEST_F(CameraTest, RedTopLeftOfATwoByTwoPng) {
    Image picture(2, 2, {255, 255, 255, 255});
    picture.at(0, 0) = {255, 0, 0, 255};
    picture.at(0, 1) = {0, 0, 255, 255};
    const Bytes frame = Library().Frame(fixtures::WriteTemp("red.png", fixtures::EncodePng(picture)));
    ASSERT_EQ(frame.size(), 12u);
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 3), (Bytes{0x00, 0x00, 0xFF}));
    // Pixel (0, 1) starts at (1 * 2 + 0) * 3 = 6; its blue comes first in B, G, R.
    EXPECT_EQ(Bytes(frame.begin() + 6, frame.begin() + 9), (Bytes{0xFF, 0x00, 0x00})) << "second row at byte 6";
}

TEST_F(CameraTest, BottomUpAndTopDownBmpsGiveOneFrame) {
    const Image picture = fixtures::Pattern(9, 4);
    const Bytes up = Library().Frame(fixtures::WriteTemp("up.bmp", fixtures::EncodeBmp(picture, 24, false)));
    const Bytes down = Library().Frame(fixtures::WriteTemp("down.bmp", fixtures::EncodeBmp(picture, 24, true)));
    EXPECT_EQ(up, down);
    // Catches the case where both files come out upside down alike.
    EXPECT_EQ(up, fixtures::ExpectedFrame(picture));
}

// The frame is the picture pixel for pixel whatever resolution the file
// stores: 72 DPI, as cameras write, and 300 DPI, as scanners do.
TEST_F(CameraTest, StoredResolutionDoesNotScaleTheFrame) {
    const Image picture = fixtures::Pattern(100, 100);
    for (uint32_t dpi : {300u, 72u}) {
        // PNG stores pixels per metre, and an inch is 0.0254 m. Adding 0.5 rounds to nearest: 300
        // DPI becomes 11811 and 72 DPI becomes 2835.
        fixtures::PngOptions options{fixtures::PngColour::Rgb, uint32_t(dpi / 0.0254 + 0.5)};
        const std::string path = fixtures::WriteTemp("dpi" + std::to_string(dpi) + ".png", fixtures::EncodePng(picture, options));
        int width = 0, height = 0;
        EXPECT_EQ(Library().Frame(path, &width, &height), fixtures::ExpectedFrame(picture)) << dpi << " DPI";
        EXPECT_EQ(width, 100) << dpi << " DPI";
        EXPECT_EQ(height, 100) << dpi << " DPI";
    }
}

#ifndef _WIN32
// The host's bytes reach the file system unchanged: a UTF-8 name opens.
TEST_F(CameraTest, NonAsciiNameOpensThatFile) {
    const Image picture = fixtures::Pattern(3, 2);
    // The escapes spell the UTF-8 bytes out, two for the accented letter and three for the last
    // character, so the name does not depend on the source file's encoding.
    const std::string path = fixtures::WriteTemp("caf\xc3\xa9-\xe6\x97\xa5.bmp", fixtures::EncodeBmp(picture));
    EXPECT_EQ(Library().Frame(path), fixtures::ExpectedFrame(picture));
}
#endif

}  // namespace
