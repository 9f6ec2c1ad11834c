// The registry of formats against everything that lists formats: the
// sniffers tell the entries apart, and the fuzz targets, the package list and
// the robustness tests' files name the same formats (signature_test loads a
// file of every signature through the library).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "drawn_frame.h"
#include "fixtures.h"
#include "formats.h"
#include "picture_files.h"

namespace {

using fixtures::Bytes;

const imaging::Format* FormatOf(const Bytes& bytes) { return imaging::FindFormat({bytes.data(), bytes.size()}); }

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

bool Varies(const imaging::Signature& s, size_t k) { return k >= s.varyFrom && k < s.varyFrom + s.varyCount; }

// Each signature is known by its own entry's sniffer and chosen for it:
// no sniffer tried earlier takes it, whatever its varying bytes hold. Its
// other bytes are all needed to know it.
TEST(Registry, EverySignatureChoosesItsOwnEntry) {
    for (const imaging::Format& format : imaging::Formats())
        for (size_t i = 0; i < format.signatureCount; ++i) {
            SCOPED_TRACE(std::string(format.name) + " signature " + std::to_string(i));
            const imaging::Signature& s = format.signatures[i];
            const Bytes example(s.bytes, s.bytes + s.size);
            Bytes other = example;
            for (size_t k = 0; k < s.size; ++k)
                if (Varies(s, k)) other[k] ^= 0x80;
            for (const Bytes& bytes : {example, other}) {
                const imaging::ByteSpan head{bytes.data(), bytes.size()};
                EXPECT_TRUE(format.sniff(head));
                EXPECT_EQ(imaging::FindFormat(head), &format);
                // One byte short is not enough to know it.
                EXPECT_FALSE(format.sniff({head.data, head.size - 1}));
            }
            for (size_t k = 0; k < s.size; ++k) {
                if (Varies(s, k)) continue;
                Bytes changed = example;
                changed[k] ^= 0x80;
                EXPECT_FALSE(format.sniff({changed.data(), changed.size()})) << "byte " << k << " changed";
            }
        }
    EXPECT_EQ(imaging::FindFormat({reinterpret_cast<const uint8_t*>("hello\n"), 6}), nullptr);
    EXPECT_EQ(imaging::FindFormat({}), nullptr);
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
// seeds) have good files of every format and of no other, and huge claims of
// every format, all refused before memory goes to the claim: as too large,
// or as too short to hold what they claim. Each format has a claim past the
// size limit.
TEST(Registry, RobustnessFilesCoverEveryFormat) {
    std::set<const imaging::Format*> good, tooLarge;
    for (const pictures::Named& f : pictures::GoodFiles()) {
        const imaging::Format* format = FormatOf(f.bytes);
        EXPECT_NE(format, nullptr) << f.name;
        good.insert(format);
    }
    for (const pictures::Named& c : pictures::HugeClaims()) {
        const imaging::Format* format = FormatOf(c.bytes);
        ASSERT_NE(format, nullptr) << c.name;
        const imaging::Outcome outcome = fixtures::OutcomeOf(format->decode, c.bytes);
        if (outcome == imaging::Outcome::TooLarge) tooLarge.insert(format);
        // Damaged where libtiff's cap on one allocation stops its reading.
        else EXPECT_TRUE(outcome == imaging::Outcome::CutShort || outcome == imaging::Outcome::Damaged) << c.name;
    }
    for (const imaging::Format& format : imaging::Formats()) {
        EXPECT_TRUE(good.count(&format)) << "no good " << format.name << " file";
        EXPECT_TRUE(tooLarge.count(&format)) << "no " << format.name << " file claiming a picture too large";
    }
}

}  // namespace
