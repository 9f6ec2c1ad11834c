// Both builds agree: the same picture gives byte-identical frames from the
// Linux library (loaded in this process) and from the DLL under Wine, whose
// GDI+ is the reference for what GDI+ does. The DLL is driven by the win32
// tree's camgrab.exe; the test skips when that tree has not been built.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/stat.h>

#include "camera_library.h"
#include "fixtures.h"

using fixtures::Bytes;
using fixtures::Image;

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

// Wine sees the Linux file system as drive Z:.
std::string WinePath(const std::string& path) { return "Z:" + path; }

// The DLL's frame of the file, or empty when it gives no camera.
Bytes WindowsFrame(const std::string& picture) {
    const std::string raw = picture + ".win.raw";
    std::remove(raw.c_str());
    const std::string command = "WINEPREFIX=" + Quoted(WIN32_TREE "/wineprefix") + " " + Quoted(WINE_RUN) + " " +
                                Quoted(WIN32_TREE "/camgrab.exe") + " --grabs 1 --raw " + Quoted(WinePath(raw)) +
                                " " + Quoted(WinePath(picture)) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return {};
    return fixtures::ReadFile(raw);
}

// A baseline JPEG of the picture at full chroma resolution, so only the
// decoders' own arithmetic can differ.
Bytes EncodeJpeg(const Image& image) {
    std::vector<unsigned char> rgb;
    for (const auto& p : image.pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(encoder, rgb.data(), image.width, 0, image.height, TJPF_RGB, &jpeg, &size,
                                   TJSAMP_444, 90, TJFLAG_ACCURATEDCT);
    Bytes out;
    if (status == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

// Every alpha level a pixel can have, on distinct colours.
Image AlphaRamp(int width, int height) {
    Image image = fixtures::Pattern(width, height);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i].a = uint8_t(i * 255 / (image.pixels.size() - 1));
    return image;
}

// Few enough colours for a palette, some of them see-through.
Image PaletteImage() {
    Image image(6, 3);
    const fixtures::Rgba colours[] = {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 0}, {200, 100, 50, 255}};
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.at(x, y) = colours[(x + y) % 4];
    return image;
}

struct Case {
    const char* name;
    Bytes (*make)();
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const Case kCases[] = {
    {"bmp24_5x2", [] { return fixtures::EncodeBmp(fixtures::Pattern(5, 2)); }},
    {"bmp24_top_down", [] { return fixtures::EncodeBmp(fixtures::Pattern(5, 2), 24, true); }},
    {"bmp24_1x1", [] { return fixtures::EncodeBmp(fixtures::Pattern(1, 1)); }},
    {"bmp32_alpha_bytes", [] { return fixtures::EncodeBmp(AlphaRamp(16, 16), 32); }},
    {"png_rgb_5x2", [] { return fixtures::EncodePng(fixtures::Pattern(5, 2), {fixtures::PngColour::Rgb}); }},
    {"png_grey", [] { return fixtures::EncodePng(fixtures::Pattern(7, 3), {fixtures::PngColour::Grey}); }},
    {"png_palette_trns", [] { return fixtures::EncodePng(PaletteImage(), {fixtures::PngColour::Palette}); }},
    {"png_rgba_alpha", [] { return fixtures::EncodePng(AlphaRamp(16, 16), {fixtures::PngColour::Rgba}); }},
    {"png_1x1", [] { return fixtures::EncodePng(fixtures::Pattern(1, 1)); }},
    {"png_300dpi", [] { return fixtures::EncodePng(fixtures::Pattern(20, 10), {fixtures::PngColour::Rgb, 11811}); }},
    {"png_72dpi", [] { return fixtures::EncodePng(fixtures::Pattern(20, 10), {fixtures::PngColour::Rgb, 2835}); }},
    {"jpeg_444", [] { return EncodeJpeg(fixtures::Pattern(16, 8)); }},
};

class BothBuildsTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        if (!Exists(WIN32_TREE "/camgrab.exe") || !Exists(WIN32_TREE "/filecamera.dll"))
            GTEST_SKIP() << "no Windows build in " WIN32_TREE " (build the win32 preset first)";
        ASSERT_TRUE(Library().loaded()) << "the built library did not load";
    }
};

TEST_P(BothBuildsTest, FramesAreByteIdentical) {
    const Bytes file = GetParam().make();
    ASSERT_FALSE(file.empty());
    const std::string path = fixtures::WriteTemp(std::string(GetParam().name) + ".pic", file);
    const Bytes onLinux = Library().Frame(path);
    const Bytes onWindows = WindowsFrame(path);
    ASSERT_FALSE(onWindows.empty()) << "the DLL gave no frame";
    ASSERT_FALSE(onLinux.empty()) << "the Linux library gave no frame";
    ASSERT_EQ(onLinux.size(), onWindows.size());
    size_t first = 0;
    while (first < onLinux.size() && onLinux[first] == onWindows[first]) ++first;
    EXPECT_EQ(first, onLinux.size()) << "first difference at byte " << first << ": Linux " << int(onLinux[first])
                                   << ", Windows " << int(onWindows[first]);
}

INSTANTIATE_TEST_SUITE_P(Pictures, BothBuildsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
