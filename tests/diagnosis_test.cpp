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
#define REGISTRY_ENTRY(id, name, package) \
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
