// The registry of formats against everything that lists formats: every
// signature of every entry loads through the library, the sniffers tell the
// entries apart, and the fuzz targets, the package list and the robustness
// tests' files name the same formats.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "camera_library.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "formats.h"
#include "picture_files.h"

namespace {

using fixtures::Bytes;
using fixtures::Image;

const imaging::Format* Named(const std::string& name) {
    for (const imaging::Format& format : imaging::Formats())
        if (name == format.name) return &format;
    return nullptr;
}

const imaging::Format* FormatOf(const Bytes& bytes) { return imaging::FindFormat({bytes.data(), bytes.size()}); }

// A big-endian 8-bit RGB TIFF, as libtiff writes it.
Bytes BigEndianTiff(const Image& image) {
    const std::string path = fixtures::TempDir() + "/big-endian.tif";
    TIFF* tiff = TIFFOpen(path.c_str(), "wb");
    if (!tiff) return {};
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    for (int y = 0; y < image.height; ++y) {
        Bytes row;
        for (int x = 0; x < image.width; ++x) row.insert(row.end(), {image.at(x, y).r, image.at(x, y).g, image.at(x, y).b});
        TIFFWriteScanline(tiff, row.data(), uint32_t(y), 0);
    }
    TIFFClose(tiff);
    return fixtures::ReadFile(path);
}

Bytes Gif87a(const Image& image) {
    Bytes gif = pictures::EncodeGif(image);
    gif[4] = '7';
    return gif;
}

// A file for each signature of each entry, and the picture it holds.
struct Variant {
    const char* format;
    size_t signature;  // index into the entry's signatures
    Bytes file;
    Image image;
    int tolerance = 0;  // per channel, for lossy coding
};

std::vector<Variant> Variants() {
    const Image pattern = fixtures::Pattern(7, 5);
    const Image flat(16, 8, {200, 120, 40, 255});
    return {
        {"PNG", 0, fixtures::EncodePng(pattern), pattern},
        {"JPEG", 0, pictures::EncodeJpeg(flat), flat, 2},
        {"BMP", 0, fixtures::EncodeBmp(pattern), pattern},
        {"GIF", 0, Gif87a(pattern), pattern},
        {"GIF", 1, pictures::EncodeGif(pattern), pattern},
        {"TIFF", 0, pictures::EncodeTiff(pattern), pattern},
        {"TIFF", 1, BigEndianTiff(pattern), pattern},
        {"ICO", 0, pictures::EncodeIco(pattern, false), pattern},
    };
}

TEST(Registry, EntriesAreWholeAndNamedOnce) {
    std::set<std::string> names;
    for (const imaging::Format& format : imaging::Formats()) {
        EXPECT_TRUE(names.insert(format.name).second) << format.name;
        EXPECT_NE(format.sniff, nullptr) << format.name;
        EXPECT_NE(format.decode, nullptr) << format.name;
        EXPECT_GT(format.signatureCount, 0u) << format.name;
    }
    EXPECT_FALSE(names.empty());
}

// Each signature is known by its own entry's sniffer and chosen for it:
// no sniffer tried earlier takes it.
TEST(Registry, EverySignatureChoosesItsOwnEntry) {
    for (const imaging::Format& format : imaging::Formats())
        for (size_t i = 0; i < format.signatureCount; ++i) {
            const imaging::Signature& s = format.signatures[i];
            const imaging::ByteSpan head{reinterpret_cast<const uint8_t*>(s.bytes), s.size};
            EXPECT_TRUE(format.sniff(head)) << format.name << " signature " << i;
            EXPECT_EQ(imaging::FindFormat(head), &format) << format.name << " signature " << i;
            // One byte short is not enough to know it.
            EXPECT_FALSE(format.sniff({head.data, head.size - 1})) << format.name << " signature " << i;
        }
    EXPECT_EQ(imaging::FindFormat({reinterpret_cast<const uint8_t*>("hello\n"), 6}), nullptr);
    EXPECT_EQ(imaging::FindFormat({}), nullptr);
}

TEST(Registry, EverySignatureLoadsThroughTheLibrary) {
    std::set<std::pair<std::string, size_t>> covered;
    for (const Variant& v : Variants()) {
        const std::string what = std::string(v.format) + " signature " + std::to_string(v.signature);
        const imaging::Format* format = Named(v.format);
        ASSERT_NE(format, nullptr) << what;
        ASSERT_LT(v.signature, format->signatureCount) << what;
        covered.insert({v.format, v.signature});
        const imaging::Signature& s = format->signatures[v.signature];
        ASSERT_GE(v.file.size(), s.size) << what;
        EXPECT_EQ(std::memcmp(v.file.data(), s.bytes, s.size), 0) << what << ": the file begins otherwise";
        EXPECT_EQ(FormatOf(v.file), format) << what;

        int width = 0, height = 0;
        const Bytes frame = Library().Frame(fixtures::WriteTemp("variant", v.file), &width, &height);
        const Bytes expected = fixtures::ExpectedFrame(v.image);
        ASSERT_EQ(frame.size(), expected.size()) << what;
        EXPECT_EQ(width, v.image.width) << what;
        EXPECT_EQ(height, v.image.height) << what;
        int worst = 0;
        for (size_t i = 0; i < frame.size(); ++i) worst = std::max(worst, std::abs(int(frame[i]) - int(expected[i])));
        EXPECT_LE(worst, v.tolerance) << what;
    }
    for (const imaging::Format& format : imaging::Formats())
        for (size_t i = 0; i < format.signatureCount; ++i)
            EXPECT_TRUE(covered.count({format.name, i})) << format.name << " signature " << i << " has no file here";
}

// The fuzz targets and their seed folders are named by key (CMake reads the
// registry's lines; make_seeds the registry itself).
TEST(Registry, FuzzTargetsAreTheRegistrysFormats) {
    std::vector<std::string> keys;
    for (const imaging::Format& format : imaging::Formats()) {
        std::string key;
        for (const char* c = format.name; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) key += char(std::tolower(static_cast<unsigned char>(*c)));
        keys.push_back(key);
    }
    std::vector<std::string> listed;
    std::istringstream cmake(FORMAT_KEYS);
    for (std::string key; std::getline(cmake, key, ',');) listed.push_back(key);
    EXPECT_EQ(listed, keys);
}

// Every adapter's library is installed on a fresh machine.
TEST(Registry, PackagesAreInstalledByTheScripts) {
    std::ifstream in(PACKAGES_SCRIPT);
    ASSERT_TRUE(in) << PACKAGES_SCRIPT;
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t start = script.find("NATIVE_PACKAGES=\"");
    ASSERT_NE(start, std::string::npos);
    const size_t first = start + std::strlen("NATIVE_PACKAGES=\"");
    std::istringstream words(script.substr(first, script.find('"', first) - first));
    std::set<std::string> native;
    for (std::string w; words >> w;) native.insert(w);
    for (const imaging::Format& format : imaging::Formats())
        if (*format.package) EXPECT_TRUE(native.count(format.package)) << format.name << ": " << format.package;
}

// The robustness tests (sweeps, concurrency, silence, huge claims, fuzz
// seeds) have good files and huge claims of every format, and of no other.
TEST(Registry, RobustnessFilesCoverEveryFormat) {
    std::set<const imaging::Format*> good, huge;
    for (const pictures::Named& f : pictures::GoodFiles()) {
        const imaging::Format* format = FormatOf(f.bytes);
        EXPECT_NE(format, nullptr) << f.name;
        good.insert(format);
    }
    for (const pictures::Claim& c : pictures::HugeClaims()) {
        const imaging::Format* format = FormatOf(c.file.bytes);
        EXPECT_NE(format, nullptr) << c.file.name;
        if (c.overFrameLimit) huge.insert(format);
    }
    for (const imaging::Format& format : imaging::Formats()) {
        EXPECT_TRUE(good.count(&format)) << "no good " << format.name << " file";
        EXPECT_TRUE(huge.count(&format)) << "no " << format.name << " file claiming a picture too large";
    }
}

// A few hundred bytes claiming a huge picture are refused from the header,
// as too large or as too short to hold what they claim.
TEST(Registry, HugeClaimsAreRefusedForTheirReason) {
    for (const pictures::Claim& c : pictures::HugeClaims()) {
        const imaging::Format* format = FormatOf(c.file.bytes);
        ASSERT_NE(format, nullptr) << c.file.name;
        imaging::Picture picture;
        const imaging::Outcome outcome = format->decode({c.file.bytes.data(), c.file.bytes.size()}, picture);
        EXPECT_EQ(outcome, c.overFrameLimit ? imaging::Outcome::TooLarge : imaging::Outcome::CutShort) << c.file.name;
    }
}

}  // namespace
