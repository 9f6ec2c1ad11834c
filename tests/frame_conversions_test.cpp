// The conversions examples/frame_conversions.h shows hosts, on real frames:
// a DIB's padded bottom-up rows, BGRA and RGBA, and 4:2:0 planes whose
// colours say the frame was read as B, G, R.
#include <gtest/gtest.h>

#include <cstdlib>

#include "camera_library.h"
#include "fixtures.h"
#include "frame_conversions.h"

namespace {

// Pixels are three bytes each in B, G, R order, top row first and with no padding between rows, so
// row y starts at y * width * 3.
struct Frame {
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// Goes through a PNG file and the library itself, so the conversions are tested on the bytes a
// host receives and not on a buffer built here.
Frame Grab(const fixtures::Image& image, const std::string& name) {
    Frame frame;
    frame.bytes = Library().Frame(fixtures::WriteTemp(name, fixtures::EncodePng(image)), &frame.width, &frame.height);
    return frame;
}

TEST(FrameConversions, DibRowsArePaddedAndBottomUp) {
    const Frame f = Grab(fixtures::Pattern(5, 3), "dib.png");  // rows of 15 bytes, padded to 16
    // A size mismatch ends the test here, before the loop below indexes into the rows.
    ASSERT_EQ(f.bytes.size(), 45u);
    const std::vector<uint8_t> dib = ToBottomUpDib(f.bytes.data(), f.width, f.height);
    ASSERT_EQ(dib.size(), 48u);
    for (int y = 0; y < 3; ++y) {
        // The DIB stores the last row first: frame row 0 is at offset 32, row 1 at 16 and row 2 at
        // 0.
        const uint8_t* row = dib.data() + (2 - y) * 16;
        EXPECT_EQ(std::vector<uint8_t>(row, row + 15),
                  std::vector<uint8_t>(f.bytes.begin() + y * 15, f.bytes.begin() + (y + 1) * 15)) << "row " << y;
        EXPECT_EQ(row[15], 0) << "row " << y;
    }
}

TEST(FrameConversions, FourByteLayoutsKeepEachChannel) {
    // An odd width makes a frame row 21 bytes, not a multiple of four, so a conversion that
    // assumed padded rows would shift the second row.
    const Frame f = Grab(fixtures::Pattern(7, 2), "four.png");
    const std::vector<uint8_t> bgra = ToBgra(f.bytes.data(), f.width, f.height);
    const std::vector<uint8_t> rgba = ToRgba(f.bytes.data(), f.width, f.height);
    ASSERT_EQ(bgra.size(), 56u);
    ASSERT_EQ(rgba.size(), 56u);
    for (size_t i = 0; i < 14; ++i) {
        const uint8_t* p = f.bytes.data() + 3 * i;
        EXPECT_EQ(std::vector<uint8_t>(bgra.begin() + 4 * i, bgra.begin() + 4 * i + 4),
                  std::vector<uint8_t>({p[0], p[1], p[2], 255})) << "pixel " << i;
        EXPECT_EQ(std::vector<uint8_t>(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4),
                  std::vector<uint8_t>({p[2], p[1], p[0], 255})) << "pixel " << i;
    }
}

// Blocks of 2 x 2 of white, red and blue, one chroma sample each: BT.601
// studio-range values, within libyuv's rounding.
TEST(FrameConversions, YuvPlanesHoldTheColours) {
    const fixtures::Rgba colours[] = {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}};
    // Red and blue differ in all three values, so a frame read as R, G, B would give the red block
    // 41, 240, 110 and fail.
    const int expectedY[] = {235, 82, 41}, expectedU[] = {128, 90, 240}, expectedV[] = {128, 240, 110};
    fixtures::Image image(6, 2);
    // Each block is one flat colour, so its chroma sample is the same however the four pixels are
    // averaged.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 2; ++y) image.at(x, y) = colours[x / 2];
    const Frame f = Grab(image, "yuv.png");
    const Yuv420 i420 = ToI420(f.bytes.data(), f.width, f.height);
    const std::vector<uint8_t> nv12 = ToNv12(f.bytes.data(), f.width, f.height);
    ASSERT_EQ(i420.y.size(), 12u);
    ASSERT_EQ(i420.u.size(), 3u);
    // 12 luma bytes, then three U, V pairs.
    ASSERT_EQ(nv12.size(), 18u);
    for (int block = 0; block < 3; ++block) {
        EXPECT_NEAR(i420.y[size_t(2 * block)], expectedY[block], 2) << "block " << block;
        // The block's bottom right pixel, in the second luma row: index 9 for block 1, whose top
        // left is index 2.
        EXPECT_NEAR(i420.y[size_t(6 + 2 * block + 1)], expectedY[block], 2) << "block " << block;
        EXPECT_NEAR(i420.u[size_t(block)], expectedU[block], 2) << "block " << block;
        EXPECT_NEAR(i420.v[size_t(block)], expectedV[block], 2) << "block " << block;
        // Chroma is interleaved with U first: block 1 has U at 14 and V at 15.
        EXPECT_EQ(nv12[size_t(12 + 2 * block)], i420.u[size_t(block)]) << "block " << block;
        EXPECT_EQ(nv12[size_t(12 + 2 * block + 1)], i420.v[size_t(block)]) << "block " << block;
    }
    EXPECT_EQ(std::vector<uint8_t>(nv12.begin(), nv12.begin() + 12), i420.y);
}

}  // namespace
