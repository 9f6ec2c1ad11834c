// A picture overwritten in place while it loads, as a user changes what a
// camera shows: another thread cuts the file to nothing and writes it anew,
// over and over, while loads run in a loop. No load may bring the host down,
// and each gives null or a frame of the picture's size.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "camera_library.h"
#include "fixtures.h"

namespace {

// Truncates the file, then writes it back in pieces, then leaves it whole for
// a moment, until told to stop.
void Rewrite(const std::string& path, const fixtures::Bytes& bytes, const std::atomic<bool>& stop,
             std::atomic<long>& rewrites) {
    const size_t piece = 256 << 10;
    while (!stop) {
        const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (fd < 0) return;
        for (size_t at = 0; at < bytes.size() && !stop; at += piece) {
            const size_t n = std::min(piece, bytes.size() - at);
            if (write(fd, bytes.data() + at, n) != ssize_t(n)) break;
            std::this_thread::yield();
        }
        close(fd);
        ++rewrites;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

struct Picture {
    const char* name;
    fixtures::Bytes bytes;
};

class Rewritten : public testing::TestWithParam<Picture> {};

TEST_P(Rewritten, LoadsGiveNullOrAFrameOfThePicturesSize) {
    ASSERT_TRUE(Library().loaded());
    const int kWidth = 1000, kHeight = 1000, kLoads = 400, kRewrites = 100;
    const std::string path = fixtures::WriteTemp(GetParam().name, GetParam().bytes);
    std::atomic<bool> stop{false};
    std::atomic<long> rewrites{0};
    std::thread writer(Rewrite, path, GetParam().bytes, std::cref(stop), std::ref(rewrites));
    int frames = 0, nulls = 0;
    // Both outcomes are needed for the test to show anything, and on a busy
    // machine the writer may be slow to cut the file short while a load
    // runs: load until both were seen, bounded in time rather than in loads.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((frames + nulls < kLoads || rewrites < kRewrites || frames == 0 || nulls == 0) &&
           std::chrono::steady_clock::now() < giveUp) {
        TCameraAbstract* camera = Library().Create(path);
        if (!camera) {
            ++nulls;
            continue;
        }
        ++frames;
        EXPECT_EQ(camera->GetWidth(), kWidth);
        EXPECT_EQ(camera->GetHeight(), kHeight);
        EXPECT_EQ(camera->GetBufferSize(), kWidth * kHeight * 3);
        camera->Release();
    }
    stop = true;
    writer.join();
    std::cout << GetParam().name << ": " << frames << " frames, " << nulls << " nulls, " << rewrites
              << " rewrites\n";
    EXPECT_GT(frames, 0) << "no load found the file whole: the test shows nothing";
    EXPECT_GT(nulls, 0) << "no load found the file cut short: the test shows nothing";
}

const fixtures::Image kPattern = fixtures::Pattern(1000, 1000);

INSTANTIATE_TEST_SUITE_P(
    Pictures, Rewritten,
    testing::Values(Picture{"rewritten.bmp", fixtures::EncodeBmp(kPattern)},  // rows shown from the file's bytes
                    Picture{"rewritten.png", fixtures::EncodePng(kPattern, {fixtures::PngColour::Rgb})}),
    [](const testing::TestParamInfo<Picture>& info) {
        return std::string(info.param.name).substr(10);
    });

}  // namespace
