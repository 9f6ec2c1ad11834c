// Windows only: 8-bit file names are read the way the system's own 8-bit
// file functions read them, in the ANSI code page, or in the OEM one once the
// process has switched its file functions to OEM.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "camera_library.h"
#include "fixtures.h"

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The bytes the 8-bit file functions take for this name in the code page, or
// empty when a character has no exact byte form there.
std::string Narrow(const std::wstring& name, UINT codePage) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, nullptr, 0, nullptr, &lossy);
    std::string bytes(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, name.c_str(), -1, &bytes[0], n, nullptr, &lossy);
    bytes.resize(bytes.size() - 1);
    return lossy ? std::string() : bytes;
}

// A picture saved under a wide name, which no 8-bit conversion touches.
// created is false when the file system cannot hold the name (Wine under a
// non-UTF-8 Unix locale).
struct WideFile {
    std::wstring path;
    fixtures::Image picture = fixtures::Pattern(3, 2);
    bool created = false;

    explicit WideFile(const std::wstring& name) : path(Widen(fixtures::TempDir()) + L"\\" + name) {
        const fixtures::Bytes bmp = fixtures::EncodeBmp(picture);
        FILE* out = _wfopen(path.c_str(), L"wb");
        if (!out) return;
        created = fwrite(bmp.data(), 1, bmp.size(), out) == bmp.size();
        created = fclose(out) == 0 && created;
    }
    ~WideFile() { _wremove(path.c_str()); }
};

#define REQUIRE_CREATED(file) \
    if (!(file).created) GTEST_SKIP() << "the file system cannot hold a non-ASCII name here"

// Restores the process's ANSI file functions whatever a test did.
struct OemFileApis {
    OemFileApis() { SetFileApisToOEM(); }
    ~OemFileApis() { SetFileApisToANSI(); }
};

class WindowsNameTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Library().loaded()) << "the built library did not load"; }
};

// U+20AC and U+00E9 are bytes 0x80 and 0xE9 on the Western ANSI code page:
// widening each byte to the same value would look for U+0080.
TEST_F(WindowsNameTest, AnsiNameOutsideLatin1OpensTheFile) {
    WideFile file(L"euro-\u20ac-caf\u00e9.bmp");
    REQUIRE_CREATED(file);
    const std::string name = Narrow(file.path, CP_ACP);
    if (name.empty()) GTEST_SKIP() << "code page " << GetACP() << " has no byte for U+20AC or U+00E9";
    EXPECT_EQ(Library().Frame(name), fixtures::ExpectedFrame(file.picture));
}

TEST_F(WindowsNameTest, WesternByteE9IsEAcute) {
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not Western";
    WideFile file(L"caf\u00e9.bmp");
    REQUIRE_CREATED(file);
    const std::string name = Narrow(Widen(fixtures::TempDir()), CP_ACP) + "\\caf\xE9.bmp";
    EXPECT_EQ(Library().Frame(name), fixtures::ExpectedFrame(file.picture));
}

// After SetFileApisToOEM the same call takes OEM bytes, and the ANSI bytes of
// the name no longer name the file.
TEST_F(WindowsNameTest, OemFileApisTakeOemBytes) {
    WideFile file(L"caf\u00e9-\u00c7a.bmp");
    REQUIRE_CREATED(file);
    const std::string ansi = Narrow(file.path, CP_ACP);
    const std::string oem = Narrow(file.path, CP_OEMCP);
    if (ansi.empty() || oem.empty() || ansi == oem)
        GTEST_SKIP() << "code pages " << GetACP() << "/" << GetOEMCP() << " do not tell the name apart";

    OemFileApis switched;
    ASSERT_FALSE(AreFileApisANSI());
    EXPECT_EQ(Library().Frame(oem), fixtures::ExpectedFrame(file.picture));
    EXPECT_TRUE(Library().Frame(ansi).empty()) << "the ANSI bytes opened the file under OEM file functions";
}

}  // namespace
