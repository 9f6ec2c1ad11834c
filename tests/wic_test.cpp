// Windows only: a format GDI+ has no decoder for comes through the system's
// imaging codecs (Wine's read TGA and DDS, which its GDI+ refuses) and is
// drawn as every picture is; a load leaves the host thread's COM as it was.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "camera_library.h"
#include "fixtures.h"
#include "wic_pictures.h"

namespace {

struct CodecCase {
    const char* name;
    const char* file;
    fixtures::Image image;
    fixtures::Bytes (*encode)(const fixtures::Image&);
    size_t after = 0;  // bytes after the first frame's pixels
};

void PrintTo(const CodecCase& c, std::ostream* os) { *os << c.name; }

// Odd widths, so that rows of the 24-bit surface are padded.
const CodecCase kCodecCases[] = {
    {"Tga24BottomUp", "opaque.tga", fixtures::Pattern(5, 3),
     [](const fixtures::Image& i) { return fixtures::EncodeTga(i, 24, false); }},
    {"Tga32TopDownWithAlpha", "alpha.tga", fixtures::TranslucentPattern(7, 3),
     [](const fixtures::Image& i) { return fixtures::EncodeTga(i, 32, true); }},
    {"Dds24", "opaque.dds", fixtures::Pattern(5, 2),
     [](const fixtures::Image& i) { return fixtures::EncodeDds(i, false); }},
    {"Dds32WithAlphaNamedJpg", "alpha.jpg", fixtures::TranslucentPattern(3, 4),
     [](const fixtures::Image& i) { return fixtures::EncodeDds(i, true); }},
    // What Windows' own DDS codec reads too; the first frame is the largest
    // mipmap level.
    {"DdsBc1WithTransparencyAndMipmaps", "blocks.dds", fixtures::BlockPattern(3, 2), fixtures::EncodeBc1Dds, 8},
};

class WicCodecTest : public ::testing::TestWithParam<CodecCase> {
protected:
    void SetUp() override { ASSERT_TRUE(Library().loaded()) << "the built library did not load"; }
};

TEST_P(WicCodecTest, GivesThePictureOverBlack) {
    const CodecCase& c = GetParam();
    const std::string path = fixtures::WriteTemp(c.file, c.encode(c.image));
    int w = 0, h = 0;
    EXPECT_EQ(Library().Frame(path, &w, &h), fixtures::ExpectedFrame(c.image));
    EXPECT_EQ(w, c.image.width);
    EXPECT_EQ(h, c.image.height);
}

// The codec refuses a file whose first frame is cut short: no partial frame.
TEST_P(WicCodecTest, CutShortGivesNull) {
    const CodecCase& c = GetParam();
    fixtures::Bytes bytes = c.encode(c.image);
    bytes.resize(bytes.size() - c.after - 4);
    EXPECT_TRUE(Library().Frame(fixtures::WriteTemp(c.file, bytes)).empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, WicCodecTest, ::testing::ValuesIn(kCodecCases),
                         [](const auto& info) { return std::string(info.param.name); });

// What the host's thread holds before the load.
enum class HostCom { None, SingleThreaded, MultiThreaded };

class WicComStateTest : public ::testing::TestWithParam<HostCom> {};

// After the load the thread is in the host's apartment, held exactly as many
// times as the host took it: one more CoInitializeEx of the same kind says
// S_FALSE, and once the host's references are given back the thread takes a
// new apartment of any kind.
TEST_P(WicComStateTest, HostThreadGetsThePictureAndKeepsItsCom) {
    ASSERT_TRUE(Library().loaded());
    const fixtures::Image image = fixtures::TranslucentPattern(4, 2);
    const std::string path = fixtures::WriteTemp("com.tga", fixtures::EncodeTga(image, 32, false));
    const HostCom host = GetParam();
    const DWORD kind = host == HostCom::SingleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
    std::thread([&] {
        if (host != HostCom::None) ASSERT_EQ(CoInitializeEx(nullptr, kind), S_OK);
        EXPECT_EQ(Library().Frame(path), fixtures::ExpectedFrame(image));
        if (host != HostCom::None) {
            EXPECT_EQ(CoInitializeEx(nullptr, kind), S_FALSE) << "the host's apartment is gone";
            CoUninitialize();
            CoUninitialize();
        }
        const HRESULT fresh = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        EXPECT_EQ(fresh, S_OK) << "the load left the thread in an apartment";
        if (SUCCEEDED(fresh)) CoUninitialize();
    }).join();
}

std::string HostName(const ::testing::TestParamInfo<HostCom>& info) {
    const char* names[] = {"NoCom", "SingleThreadedApartment", "MultithreadedApartment"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Hosts, WicComStateTest,
                         ::testing::Values(HostCom::None, HostCom::SingleThreaded, HostCom::MultiThreaded), HostName);

// Hosts loading at once, each thread in COM for its own loads only.
TEST(WicThreadsTest, ThreadsLoadingAtOnceEachGetThePicture) {
    ASSERT_TRUE(Library().loaded());
    const fixtures::Image image = fixtures::TranslucentPattern(9, 7);
    const std::string path = fixtures::WriteTemp("threads.dds", fixtures::EncodeDds(image, true));
    const fixtures::Bytes expected = fixtures::ExpectedFrame(image);
    std::vector<std::thread> threads;
    std::vector<int> right(8, 0);
    for (int& count : right)
        threads.emplace_back([&path, &expected, &count] {
            for (int i = 0; i < 25; ++i) count += Library().Frame(path) == expected;
            const HRESULT fresh = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            if (fresh == S_OK) CoUninitialize();
            count = fresh == S_OK ? count : -1;  // the loads left the thread in an apartment
        });
    for (std::thread& t : threads) t.join();
    for (int count : right) EXPECT_EQ(count, 25);
}

}  // namespace
