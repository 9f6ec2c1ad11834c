// Changing a camera's picture while a host runs: a live camera keeps its
// frame whatever happens to its file, and a picture replaced by renaming a
// whole new file over its name loads as the old picture or the new one,
// never a mixture. On Windows a load racing the rename may find the file
// held by it and give null; on Linux no load may.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "camera_library.h"
#include "fixtures.h"

using fixtures::Bytes;

namespace {

struct Released {
    void operator()(TCameraAbstract* camera) const { camera->Release(); }
};

std::vector<unsigned char> Grab(TCameraAbstract* camera) {
    std::vector<unsigned char> frame(size_t(camera->GetBufferSize()));
    camera->GetImage(frame.data());
    return frame;
}

void Write(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + path);
}

#ifdef _WIN32
std::wstring Wide(const std::string& path) {
    std::wstring wide(path.size() + 1, L'\0');
    const int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], int(wide.size()));
    wide.resize(n > 0 ? size_t(n - 1) : 0);
    return wide;
}
#endif

// Replaces the file at `to` with the one at `from`. Windows refuses to rename
// over a file another thread has open, so the writer tries again after a
// moment, as the README's recipe says, for as long as a host could
// reasonably hold the file: a bound in time, not in attempts, so that a busy
// machine slows the writer down without failing it.
bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
        Sleep(1);
    } while (std::chrono::steady_clock::now() < giveUp);
    return false;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The README's host side: a load that meets a rename on Windows gives null,
// and the host tries again, up to eight tries 10 ms apart.
constexpr int kLoadTries = 8;
constexpr int kRetrySleepMs = 10;

struct Version {
    Bytes file;
    std::vector<unsigned char> frame;
    int width, height;
};

// Three pictures of different sizes and formats, each large enough that
// writing it takes many system calls.
std::vector<Version> Versions() {
    std::vector<Version> versions;
    auto add = [&](const fixtures::Image& image, Bytes file) {
        versions.push_back({std::move(file), fixtures::ExpectedFrame(image), image.width, image.height});
    };
    const fixtures::Image a = fixtures::Pattern(320, 240), b = fixtures::Pattern(240, 320), c = fixtures::Pattern(300, 300);
    add(a, fixtures::EncodeBmp(a));
    add(b, fixtures::EncodePng(b, {fixtures::PngColour::Rgb}));
    add(c, fixtures::EncodeBmp(c, 24, true));
    return versions;
}

class PictureSwapTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Library().loaded()) << "the built library did not load"; }
};

TEST_F(PictureSwapTest, LiveCameraKeepsItsFrameWhateverHappensToItsFile) {
    const std::vector<Version> versions = Versions();
    const std::string path = fixtures::WriteTemp("live.bmp", versions[0].file);
    std::unique_ptr<TCameraAbstract, Released> camera(Library().Create(path));
    ASSERT_NE(camera, nullptr);

    Write(path, versions[2].file);
    EXPECT_EQ(Grab(camera.get()), versions[0].frame) << "after the file was overwritten";
    const std::string moved = path + ".moved";
    ASSERT_TRUE(RenameOver(path, moved));
    EXPECT_EQ(Grab(camera.get()), versions[0].frame) << "after the file was renamed";
    ASSERT_EQ(std::remove(moved.c_str()), 0);
    EXPECT_EQ(Grab(camera.get()), versions[0].frame) << "after the file was deleted";
    EXPECT_EQ(camera->GetWidth(), versions[0].width);
    EXPECT_EQ(camera->GetHeight(), versions[0].height);
}

TEST_F(PictureSwapTest, LoadsRacingRenamesGiveOneWholePicture) {
    const std::vector<Version> versions = Versions();
    const std::string path = fixtures::WriteTemp("swapped.bmp", versions[0].file);
    const std::string temporary = path + ".new";  // beside it: a rename, never a copy
    const int kSwaps = 150, kReaders = 2, kMaxLoadsEach = 3000;

    std::atomic<bool> writing{true};
    std::atomic<int> loads{0}, nulls{0}, otherNulls{0}, mixtures{0}, renameFailures{0};
    std::atomic<unsigned> seen{0};  // one bit per version loaded
    std::atomic<int> byTries[kLoadTries + 1] = {};  // shown at the n-th try; [0]: never
    // One load, checked against what the library promises: true when it
    // gave a picture.
    auto load = [&](std::vector<unsigned char>& frame, int& w, int& h) {
#ifdef _WIN32
        SetLastError(ERROR_SUCCESS);
#endif
        frame = Library().Frame(path, &w, &h);
        ++loads;
        if (!frame.empty()) {
            bool known = false;
            for (size_t v = 0; v < versions.size(); ++v)
                if (w == versions[v].width && h == versions[v].height && frame == versions[v].frame) {
                    seen |= 1u << v;
                    known = true;
                }
            if (!known) ++mixtures;
            return true;
        }
        ++nulls;
#ifdef _WIN32
        // The decoder's open failed and nothing after it set an error.
        if (GetLastError() != ERROR_SHARING_VIOLATION) ++otherNulls;
#endif
        return false;
    };
    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&] {
            std::vector<unsigned char> frame;
            for (int n = 0; n < kMaxLoadsEach && writing; ++n) {
                int w = 0, h = 0;
                bool shown = load(frame, w, h);
                int tries = 1;
                for (; !shown && tries < kLoadTries; ++tries) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(kRetrySleepMs));
                    shown = load(frame, w, h);
                }
                ++byTries[shown ? tries : 0];
#ifdef _WIN32
                // A host loads when told of a swap; loads back to back would
                // keep the file open, and the writer from renaming, for good.
                Sleep(1);
#endif
            }
        });
    for (int i = 1; i <= kSwaps; ++i) {
        Write(temporary, versions[size_t(i) % versions.size()].file);
        if (!RenameOver(temporary, path)) ++renameFailures;
    }
    writing = false;
    for (auto& t : readers) t.join();

    EXPECT_EQ(mixtures, 0) << "of " << loads << " loads, some gave a picture that was never written whole";
    EXPECT_EQ(renameFailures, 0) << "a load held the file for seconds";
    EXPECT_NE(seen & (seen - 1), 0u) << "the loads never saw the picture change: no load raced a rename";
#ifdef _WIN32
    EXPECT_EQ(otherNulls, 0) << "of " << nulls << " nulls, some were not a sharing violation";
    // How often the recipe's retries are needed, and how often they are not
    // enough, while a writer swaps the file back to back: what the README
    // reports. Not asserted, as it follows the machine's load.
    std::printf("%d of %d loads gave null, each a sharing violation; pictures shown at try", nulls.load(), loads.load());
    for (int t = 1; t <= kLoadTries; ++t) std::printf(" %d: %d,", t, byTries[t].load());
    std::printf(" never: %d\n", byTries[0].load());
#else
    EXPECT_EQ(nulls, 0) << "of " << loads << " loads";
#endif
    EXPECT_EQ(Library().Frame(path), versions[size_t(kSwaps) % versions.size()].frame) << "once the writer is done";
}

}  // namespace
