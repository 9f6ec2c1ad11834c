// camgrab's diagnosis of a file the library gave no camera for: the formats
// it names come from the library's registry and from its own short list of
// formats beyond it; on Windows it says which need a codec the system may
// lack. Runs on both builds, each with its own wording.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diagnosis.h"
#include "fixtures.h"
#include "formats.h"
#include "outcome_phrases.h"

namespace {

#ifdef _WIN32
const bool kWindows = true;
#else
const bool kWindows = false;
#endif

std::string Describe(const std::string& bytes) {
    static int files = 0;
    return camgrab::DescribeFile(fixtures::WriteTemp("head" + std::to_string(++files), {bytes.begin(), bytes.end()}));
}

// Every way a format of the registry begins is named as the registry names
// it, whatever garbage follows.
TEST(DiagnosisTest, NamesEveryRegistryFormatFromItsSignatures) {
    struct Entry {
        const char* name;
        const imaging::Signature* signatures;
        size_t count;
    };
#define REGISTRY_ENTRY(id, name, ...) \
    {name, imaging::k##id##Signatures, sizeof imaging::k##id##Signatures / sizeof(imaging::Signature)},
    const Entry registry[] = {IMAGING_FORMATS(REGISTRY_ENTRY)};
#undef REGISTRY_ENTRY
    for (const Entry& format : registry)
        for (size_t i = 0; i < format.count; ++i) {
            const std::string head(format.signatures[i].bytes, format.signatures[i].size);
            const std::string said = Describe(head + std::string(40, '\x7F'));
            EXPECT_NE(said.find(std::string(" ") + format.name + " file"), std::string::npos) << format.name << ": " << said;
        }
}

#ifndef _WIN32
// A little-endian 16 x 16 grey TIFF whose one LZW strip is 64 bytes of 0x80:
// no LZW data.
std::string UndecodableTiff() {
    fixtures::Bytes t = {'I', 'I', 42, 0};
    fixtures::PutU32(t, 8);
    fixtures::PutU16(t, 9);
    const uint32_t data = 8 + 2 + 9 * 12 + 4;
    const uint32_t entries[][3] = {{256, 4, 16}, {257, 4, 16}, {258, 3, 8},    {259, 3, 5},  {262, 3, 1},
                                   {273, 4, data}, {277, 3, 1}, {278, 4, 16}, {279, 4, 64}};
    for (const auto& e : entries) {
        fixtures::PutU16(t, e[0]), fixtures::PutU16(t, e[1]), fixtures::PutU32(t, 1);
        e[1] == 3 ? (fixtures::PutU16(t, e[2]), fixtures::PutU16(t, 0)) : fixtures::PutU32(t, e[2]);
    }
    fixtures::PutU32(t, 0);
    t.resize(t.size() + 64, 0x80);
    return {t.begin(), t.end()};
}

// On Linux camgrab asks the library's own decoders why they refused a file,
// and says their reason in the words of the one table of them.
TEST(DiagnosisTest, SaysTheDecodersReason) {
    using imaging::Outcome;
    const fixtures::Bytes png = fixtures::EncodePng(fixtures::Pattern(4, 3));
    std::string impossible(png.begin(), png.end());
    impossible[16 + 3] = 0;  // width 0
    impossible[29] = 0;      // the CRC is checked after the values
    const std::string bmp = [] {
        fixtures::Bytes b = fixtures::EncodeBmp(fixtures::Pattern(4, 4));
        b[18] = 0xA0, b[19] = 0x86, b[20] = 0x01;  // 100000 wide
        b[22] = 0xA0, b[23] = 0x86, b[24] = 0x01;  // and high
        return std::string(b.begin(), b.end());
    }();
    // A JPEG's frame header of 12-bit samples.
    const std::string twelveBit("\xFF\xD8\xFF\xC0\x00\x0B\x0C\x00\x10\x00\x10\x01\x01\x11\x00", 15);
    const struct {
        const char* name;
        std::string file;
        Outcome outcome;
        const char* format;
    } cases[] = {
        {"a whole picture", {png.begin(), png.end()}, Outcome::Decoded, "a 4 x 3 PNG"},
        {"a PNG cut short", {png.begin(), png.begin() + long(png.size()) - 20}, Outcome::CutShort, "a PNG"},
        {"an impossible header", impossible, Outcome::BadHeader, "a PNG"},
        {"a 12-bit JPEG", twelveBit, Outcome::Unsupported, "a JPEG"},
        {"past the size limit", bmp, Outcome::TooLarge, "a BMP"},
        {"data that does not decode", UndecodableTiff(), Outcome::Damaged, "a TIFF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Describe(c.file), std::string(c.format) + " file " + imaging::PhraseOf(c.outcome)) << c.name;
}
#endif

struct OtherCase {
    const char* name;
    std::string head;
    const char* onLinux;
    const char* onWindows;
};

void PrintTo(const OtherCase& c, std::ostream* os) { *os << c.name; }

const std::string kGarbage(40, '\x7F');

const OtherCase kOthers[] = {
    {"Svg", "\xEF\xBB\xBF  <?xml version=\"1.0\"?>\n<!-- drawn -->\n<svg xmlns=\"http://www.w3.org/2000/svg\">",
     "an SVG file, a format the library does not read", "an SVG file, a format the library does not read"},
    {"Psd", "8BPS" + kGarbage, "a PSD file, a format the library does not read",
     "a PSD file, a format the library does not read"},
    {"Dds", "DDS " + kGarbage, "a DDS file, which only the Windows build reads, through the system's codecs",
     "a DDS file, which Windows reads only through a codec it may lack (part of Windows 8.1 and later)"},
    {"CanonCr3", std::string("\0\0\0\x18" "ftypcrx ", 12) + kGarbage,
     "a camera raw file, which only the Windows build reads",
     "a camera raw file, which Windows reads only through a codec it may lack (the Raw Image Extension"},
    {"JpegXr", "II\xBC\x01" + kGarbage, "a JPEG XR file, which only the Windows build reads",
     "a JPEG XR file that could not be decoded"},
    {"Unknown", "hello" + kGarbage, "not a picture camgrab knows (not PNG, JPEG, BMP",
     ", nor one that the system's installed codecs read"},
    // RIFF as WebP begins, but sound.
    {"Wave", std::string("RIFF\x24\x08\0\0WAVEfmt ", 16) + kGarbage, "not a picture camgrab knows",
     "not a picture camgrab knows"},
    {"TextNotSvg", "<html><body>no svg element here</body></html>", "not a picture camgrab knows",
     "not a picture camgrab knows"},
};

class DiagnosisOtherTest : public ::testing::TestWithParam<OtherCase> {};

TEST_P(DiagnosisOtherTest, SaysWhatTheFormatIsAndWhoReadsIt) {
    const OtherCase& c = GetParam();
    const std::string said = Describe(c.head);
    EXPECT_NE(said.find(kWindows ? c.onWindows : c.onLinux), std::string::npos) << said;
}

INSTANTIATE_TEST_SUITE_P(Formats, DiagnosisOtherTest, ::testing::ValuesIn(kOthers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
