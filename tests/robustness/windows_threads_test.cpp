// Many hosts at once on Windows: eight threads create 40 cameras each from
// pictures GDI+ reads, pictures only the system's codecs read (through COM)
// and files that give null, half of the threads in a single-threaded COM
// apartment of their own; every frame equals the one a single thread got.
#include <gtest/gtest.h>

#include <objbase.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "camera_library.h"
#include "fixtures.h"
#include "wic_pictures.h"

namespace {

struct Case {
    std::string path;
    std::vector<unsigned char> frame;  // empty: the file gives null
};

std::vector<Case> Cases() {
    const fixtures::Image pattern = fixtures::Pattern(37, 23);
    const fixtures::Bytes png = fixtures::EncodePng(pattern);
    const std::string paths[] = {
        fixtures::WriteTemp("threads.png", png),
        fixtures::WriteTemp("threads-alpha.png", fixtures::EncodePng(fixtures::Translucent(19, 31))),
        fixtures::WriteTemp("threads.bmp", fixtures::EncodeBmp(fixtures::Pattern(41, 7), 24, true)),
        fixtures::WriteTemp("threads.tga", fixtures::EncodeTga(pattern, 32, false)),
        fixtures::WriteTemp("threads-cut.png", fixtures::Bytes(png.begin(), png.begin() + long(png.size() / 2))),
        fixtures::TempPath("threads-missing.png"),
    };
    std::vector<Case> cases;
    for (const std::string& path : paths) cases.push_back({path, Library().Frame(path)});
    return cases;
}

TEST(WindowsThreads, EightThreadsOfFortyCamerasGetTheSingleThreadedFrames) {
    ASSERT_TRUE(Library().loaded());
    const std::vector<Case> cases = Cases();
    size_t nulls = 0;
    for (const Case& c : cases) nulls += c.frame.empty();
    ASSERT_EQ(nulls, 2u) << "the four pictures load in one thread, the two broken files do not";

    const int kThreads = 8, kCameras = 40, kAlive = 5;
    std::atomic<int> waiting{kThreads};
    std::mutex faultsLock;
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) {
        std::lock_guard<std::mutex> hold(faultsLock);
        faults.push_back(what);
    };
    auto host = [&](int index) {
        const bool apartment = index % 2 == 1 && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        for (--waiting; waiting > 0;) std::this_thread::yield();  // start together
        std::vector<std::pair<const Case*, TCameraAbstract*>> alive;
        auto releaseAll = [&] {
            for (auto& [c, camera] : alive) {
                std::vector<unsigned char> frame(size_t(camera->GetBufferSize()));
                if (camera->GetImage(frame.data()) != int(frame.size()) || frame != c->frame)
                    fault(c->path + ": a different frame");
                camera->Release();
            }
            alive.clear();
        };
        for (int i = 0; i < kCameras; ++i) {
            const Case& c = cases[size_t(i + index) % cases.size()];
            TCameraAbstract* camera = Library().Create(c.path);
            if (!camera != c.frame.empty()) fault(c.path + ": null in one thread and not in the other");
            if (camera) alive.push_back({&c, camera});
            if (alive.size() == kAlive) releaseAll();
        }
        releaseAll();
        if (apartment) CoUninitialize();
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(host, t);
    for (auto& t : threads) t.join();
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

}  // namespace
