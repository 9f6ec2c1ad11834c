// The DLL's version record, read back the way Windows tools read it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

const char kDll[] = "filecamera.dll";

class VersionRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        DWORD ignored = 0;
        const DWORD size = GetFileVersionInfoSizeA(kDll, &ignored);
        ASSERT_GT(size, 0u) << "filecamera.dll has no version record";
        record_.resize(size);
        ASSERT_TRUE(GetFileVersionInfoA(kDll, 0, size, record_.data()));
    }

    // A string of the record's first translation; "<missing>" when absent.
    std::string String(const char* name) {
        struct Translation { WORD language, codePage; }* translation = nullptr;
        UINT length = 0;
        if (!VerQueryValueA(record_.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) ||
            length < sizeof *translation)
            return "<missing>";
        char path[64];
        std::snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation->language, translation->codePage, name);
        char* value = nullptr;
        if (!VerQueryValueA(record_.data(), path, reinterpret_cast<void**>(&value), &length) || !value) return "<missing>";
        return value;
    }

    std::vector<char> record_;
};

TEST_F(VersionRecordTest, NumbersAre1_0_0_2) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(record_.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof *fixed);
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000002u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000002u);
    EXPECT_EQ(fixed->dwFileType, DWORD(VFT_DLL));
}

TEST_F(VersionRecordTest, VersionStrings) {
    EXPECT_EQ(String("FileVersion"), "1, 0, 0, 2");
    EXPECT_EQ(String("ProductVersion"), "1, 0, 0, 2");
    EXPECT_EQ(String("OriginalFilename"), "filecamera.dll");
}

// Two paragraphs with one empty line between them, in Windows line breaks.
TEST_F(VersionRecordTest, CommentsAreTheTwoParagraphs) {
    EXPECT_EQ(String("Comments"),
              "This library represents virtual camera that loads and returns image from specified image file."
              "\r\n\r\n"
              "Entry function - TCameraAbstract* CreateCamera( const char * filename )");
}

}  // namespace
