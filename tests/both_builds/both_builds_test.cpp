// Both builds agree: the same picture gives byte-identical frames from the
// Linux library (loaded in this process) and from the DLL under Wine, whose
// GDI+ is the reference for what GDI+ does; the formats GDI+ lacks go through
// the same adapters on both. Each DLL is driven by its tree's camgrab.exe;
// the test skips when neither tree has been built.
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>
#include <sys/stat.h>

#include "camera_library.h"
#include "codec_tools.h"
#include "fixtures.h"
#include "picture_files.h"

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

// The Windows trees that have been built, of the 32- and 64-bit DLLs.
std::vector<std::string> WindowsTrees() {
    std::vector<std::string> built;
    for (const char* tree : {WIN32_TREE, WIN64_TREE})
        if (Exists(std::string(tree) + "/camgrab.exe") && Exists(std::string(tree) + "/filecamera.dll"))
            built.push_back(tree);
    return built;
}

// A tree's DLL's frame of the file, or empty when it gives no camera.
Bytes WindowsFrame(const std::string& tree, const std::string& picture) {
    const std::string raw = picture + ".win.raw";
    std::remove(raw.c_str());
    const std::string command = "WINEPREFIX=" + Quoted(tree + "/wineprefix") + " " + Quoted(WINE_RUN) + " " +
                                Quoted(tree + "/camgrab.exe") + " --grabs 1 --raw " + Quoted(WinePath(raw)) + " " +
                                Quoted(WinePath(picture)) + " >/dev/null 2>&1";
    const bool ran = std::system(command.c_str()) == 0;
    Bytes frame = ran ? fixtures::ReadFile(raw) : Bytes{};
    std::remove(raw.c_str());
    return frame;
}

// What one of libwebp's tools writes, given the PNGs of the pictures; empty
// when it fails.
Bytes WebpTool(const char* name, const std::string& command, const std::vector<Image>& pictures) {
    std::string line = command;
    for (size_t i = 0; i < pictures.size(); ++i) {
        const std::string png = tools::WritePng(std::string(name) + std::to_string(i) + ".png", pictures[i]);
        const std::string marker = "%" + std::to_string(i);
        line.replace(line.find(marker), marker.size(), Quoted(png));
    }
    const std::string out = fixtures::TempPath(std::string(name) + ".webp");
    line.replace(line.find("%o"), 2, Quoted(out));
    Bytes file = tools::Output(line, out);
    for (size_t i = 0; i < pictures.size(); ++i)
        std::remove(fixtures::TempPath(std::string(name) + std::to_string(i) + ".png").c_str());
    std::remove(out.c_str());
    return file;
}

// The WebP variants the adapter's own tests decode: lossy and lossless, with
// and without alpha, and an animation's first frame at its place on the
// canvas.
Bytes Webp(const char* name, const char* options, const Image& image) {
    return WebpTool(name, std::string("cwebp -quiet ") + options + " %0 -o %o", {image});
}

Bytes WebpAnimation() {
    const Image pictures[] = {fixtures::Translucent(24, 18), fixtures::Pattern(24, 18)};
    return WebpTool("animation", "img2webp -lossy -q 80 %0 %1 -o %o", {pictures[0], pictures[1]});
}

Bytes WebpPlacedFrame() {
    const Bytes small = Webp("small", "-lossless", fixtures::Pattern(10, 8));
    const Bytes large = Webp("large", "-lossless", fixtures::Pattern(20, 16));
    const std::string a = fixtures::WriteTemp("small.webp", small), b = fixtures::WriteTemp("large.webp", large);
    const std::string out = fixtures::TempPath("placed.webp");
    Bytes file = tools::Output("webpmux -frame " + Quoted(a) + " +100+4+6 -frame " + Quoted(b) + " +100+0+0 -o " +
                                   Quoted(out),
                               out);
    for (const std::string& f : {a, b, out}) std::remove(f.c_str());
    return file;
}

Bytes Cut(Bytes file, size_t keep) {
    file.resize(std::min(keep, file.size()));
    return file;
}

// Every third byte after the header flipped: the data no longer decodes.
Bytes Damaged(Bytes file, size_t from) {
    for (size_t i = from; i < file.size(); i += 3) file[i] ^= 0xA5;
    return file;
}

// An extended WebP header claiming a 16M x 16M canvas over a 1 x 1 frame.
Bytes WebpHugeClaim() {
    const Bytes frame = Webp("one", "-lossless", fixtures::Pattern(1, 1));
    if (frame.size() < 12) return {};
    Bytes file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0,
                  0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    file.insert(file.end(), frame.begin() + 12, frame.end());
    const uint32_t size = uint32_t(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = uint8_t(size >> (8 * i));
    return file;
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
    {"webp_lossy", [] { return Webp("lossy", "-q 70", fixtures::Pattern(37, 29)); }},
    {"webp_lossless", [] { return Webp("lossless", "-lossless", fixtures::Pattern(37, 29)); }},
    {"webp_lossy_alpha", [] { return Webp("lossy_alpha", "-q 70 -alpha_q 90", fixtures::Translucent(37, 29)); }},
    {"webp_lossless_alpha", [] { return Webp("lossless_alpha", "-lossless -exact", fixtures::Translucent(37, 29)); }},
    {"webp_animation", WebpAnimation},
    {"webp_placed_frame", WebpPlacedFrame},
};

// Files of the formats the DLL reads itself that neither build may give a
// frame for.
const Case kRefused[] = {
    {"webp_cut_short", [] { return Cut(Webp("cut", "-q 70", fixtures::Pattern(40, 30)), 100); }},
    {"webp_lossless_cut_short", [] { return Cut(Webp("cut", "-lossless", fixtures::Pattern(40, 30)), 60); }},
    {"webp_damaged", [] { return Damaged(Webp("damaged", "-q 70", fixtures::Pattern(40, 30)), 40); }},
    {"webp_huge_claim", WebpHugeClaim},
};

void ExpectSameFrame(const Bytes& onLinux, const Bytes& onWindows, const std::string& what) {
    ASSERT_FALSE(onWindows.empty()) << what << ": the DLL gave no frame";
    ASSERT_EQ(onLinux.size(), onWindows.size()) << what;
    size_t first = 0;
    while (first < onLinux.size() && onLinux[first] == onWindows[first]) ++first;
    EXPECT_EQ(first, onLinux.size()) << what << ": first difference at byte " << first << ": Linux "
                                     << int(onLinux[first]) << ", Windows " << int(onWindows[first]);
}

class BothBuildsTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        trees = WindowsTrees();
        if (trees.empty())
            GTEST_SKIP() << "no Windows build in " WIN32_TREE " or " WIN64_TREE " (build the win32 preset first)";
        ASSERT_TRUE(Library().loaded()) << "the built library did not load";
    }

    std::vector<std::string> trees;
};

TEST_P(BothBuildsTest, FramesAreByteIdentical) {
    const Bytes file = GetParam().make();
    ASSERT_FALSE(file.empty());
    const std::string path = fixtures::WriteTemp(std::string(GetParam().name) + ".pic", file);
    const Bytes onLinux = Library().Frame(path);
    ASSERT_FALSE(onLinux.empty()) << "the Linux library gave no frame";
    for (const std::string& tree : trees) ExpectSameFrame(onLinux, WindowsFrame(tree, path), tree);
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Pictures, BothBuildsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

class BothBuildsRefuseTest : public BothBuildsTest {};

TEST_P(BothBuildsRefuseTest, NeitherGivesAFrame) {
    const Bytes file = GetParam().make();
    ASSERT_FALSE(file.empty());
    const std::string path = fixtures::WriteTemp(std::string(GetParam().name) + ".pic", file);
    EXPECT_TRUE(Library().Frame(path).empty()) << "the Linux library gave a frame";
    for (const std::string& tree : trees) EXPECT_TRUE(WindowsFrame(tree, path).empty()) << tree << " gave a frame";
    std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Refused, BothBuildsRefuseTest, ::testing::ValuesIn(kRefused),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// The robustness tests' files of the formats the DLL reads with the
// library's own adapters: the good ones give the Linux frame, the claims
// null, on every DLL.
const char* const kDllFormats[] = {".webp", ".jxl", ".heic"};

std::vector<pictures::Named> OfDllFormats(const std::vector<pictures::Named>& files) {
    std::vector<pictures::Named> kept;
    for (const pictures::Named& f : files)
        for (const char* extension : kDllFormats)
            if (f.name.size() > std::strlen(extension) &&
                f.name.compare(f.name.size() - std::strlen(extension), std::string::npos, extension) == 0)
                kept.push_back(f);
    return kept;
}

class BothBuildsFilesTest : public BothBuildsTest {};

TEST_F(BothBuildsFilesTest, GoodFilesGiveTheLinuxFrame) {
    const std::vector<pictures::Named> files = OfDllFormats(pictures::GoodFiles());
    ASSERT_FALSE(files.empty());
    for (const pictures::Named& f : files) {
        const std::string path = fixtures::WriteTemp("good-" + f.name, f.bytes);
        const Bytes onLinux = Library().Frame(path);
        ASSERT_FALSE(onLinux.empty()) << f.name << ": the Linux library gave no frame";
        for (const std::string& tree : trees) ExpectSameFrame(onLinux, WindowsFrame(tree, path), f.name + ", " + tree);
        std::remove(path.c_str());
    }
}

TEST_F(BothBuildsFilesTest, ClaimsGiveNull) {
    std::vector<pictures::Named> files = OfDllFormats(pictures::HugeClaims());
    for (pictures::Named& f : OfDllFormats(pictures::ClaimsWithoutBound())) files.push_back(std::move(f));
    ASSERT_FALSE(files.empty());
    for (const pictures::Named& f : files) {
        const std::string path = fixtures::WriteTemp("claim-" + f.name, f.bytes);
        EXPECT_TRUE(Library().Frame(path).empty()) << f.name << ": the Linux library gave a frame";
        for (const std::string& tree : trees) EXPECT_TRUE(WindowsFrame(tree, path).empty()) << f.name << ", " << tree;
        std::remove(path.c_str());
    }
}

}  // namespace
