// Windows only: 8-bit file names are read the way the system's own 8-bit
// file functions read them, in the ANSI code page, or in the OEM one once the
// process has switched its file functions to OEM; a name that names nothing
// there is read as UTF-8 when it is UTF-8.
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

std::string Utf8(const std::wstring& name) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(size_t(n > 0 ? n : 1), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name.c_str(), -1, &bytes[0], n, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

// A picture saved under a wide name, which no 8-bit conversion touches.
// created is false when the file system cannot hold the name (Wine under a
// non-UTF-8 Unix locale).
struct WideFile {
    std::wstring path;
    fixtures::Image picture;
    bool created = false;

    explicit WideFile(const std::wstring& name, const fixtures::Image& image = fixtures::Pattern(3, 2))
        : path(Widen(fixtures::TempDir()) + L"\\" + name), picture(image) {
        const fixtures::Bytes bmp = fixtures::EncodeBmp(picture);
        FILE* out = _wfopen(path.c_str(), L"wb");
        if (!out) return;
        created = fwrite(bmp.data(), 1, bmp.size(), out) == bmp.size();
        created = fclose(out) == 0 && created;
    }
    ~WideFile() { Remove(); }
    void Remove() const { _wremove(path.c_str()); }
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

// Neither code page has a byte for U+4E2D: only the UTF-8 reading of the
// name's bytes can name the file.
TEST_F(WindowsNameTest, Utf8NameOpensWhenOnlyItsUtf8ReadingExists) {
    WideFile file(L"utf8-\u4e2d-caf\u00e9.bmp");
    REQUIRE_CREATED(file);
    const std::string utf8 = Utf8(file.path);
    ASSERT_FALSE(utf8.empty());
    EXPECT_EQ(Library().Frame(utf8), fixtures::ExpectedFrame(file.picture));
    OemFileApis switched;
    EXPECT_EQ(Library().Frame(utf8), fixtures::ExpectedFrame(file.picture)) << "under OEM file functions";
}

// Bytes C3 A9 are "\u00c3\u00a9" on the Western ANSI code page and U+00E9 in
// UTF-8. The ANSI reading keeps winning while it names a file; the UTF-8 one
// is tried only once it names nothing.
TEST_F(WindowsNameTest, AnsiReadingWinsOverUtf8WhileItExists) {
    if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page is " << GetACP() << ", not Western";
    WideFile ansi(L"both-caf\u00c3\u00a9.bmp", fixtures::Pattern(3, 2));
    WideFile utf8(L"both-caf\u00e9.bmp", fixtures::Pattern(4, 1));
    REQUIRE_CREATED(ansi);
    REQUIRE_CREATED(utf8);
    const std::string name = Utf8(utf8.path);
    ASSERT_EQ(name, Narrow(ansi.path, CP_ACP));
    EXPECT_EQ(Library().Frame(name), fixtures::ExpectedFrame(ansi.picture));
    ansi.Remove();
    EXPECT_EQ(Library().Frame(name), fixtures::ExpectedFrame(utf8.picture));
    utf8.Remove();
    EXPECT_TRUE(Library().Frame(name).empty());
}

// Byte E9 followed by '.' is no UTF-8: read loosely it would become U+FFFD
// and open a file of that name.
TEST_F(WindowsNameTest, NameThatIsNotUtf8IsNotReadAsUtf8) {
    WideFile file(L"bad-\ufffd.bmp");
    REQUIRE_CREATED(file);
    const std::string name = Narrow(Widen(fixtures::TempDir()), CP_ACP) + "\\bad-\xE9.bmp";
    EXPECT_TRUE(Library().Frame(name).empty());
}

}  // namespace
