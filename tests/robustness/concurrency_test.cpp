// Many hosts at once: sixteen threads create, grab and release cameras on
// pictures of every format, several cameras alive in each thread at a time,
// and every frame equals the one a single thread got first. Built with
// -fsanitize=thread as well, where any data race fails the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include "camera_library.h"
#include "fixtures.h"
#include "picture_files.h"

namespace fs = std::filesystem;

namespace {

struct Case {
    std::string path;
    std::vector<unsigned char> frame;  // empty: the file gives null
};

// The project's own files of every format, and a few corpus files of each
// format folder, decoded once in this thread.
std::vector<Case> Cases() {
    std::vector<std::string> paths;
    for (const auto& f : pictures::GoodFiles()) paths.push_back(fixtures::WriteTemp(f.name, f.bytes));
    paths.push_back(fixtures::WriteTemp("broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}));
    const std::string corpus = fixtures::CorpusDir();
    if (!corpus.empty()) {
        for (const char* dir : {"bmp", "gif", "ico", "jpg", "png", "tiff"}) {
            std::vector<std::string> files;
            for (const auto& e : fs::recursive_directory_iterator(corpus + "/mixed/" + dir))
                if (e.is_regular_file()) files.push_back(e.path().string());
            std::sort(files.begin(), files.end());
            if (files.size() > 3) files.resize(3);
            paths.insert(paths.end(), files.begin(), files.end());
        }
    }
    std::vector<Case> cases;
    for (const auto& p : paths) cases.push_back({p, Library().Frame(p)});
    return cases;
}

TEST(Concurrency, ManyThreadsGetTheSingleThreadedFrames) {
    ASSERT_TRUE(Library().loaded());
    const std::vector<Case> cases = Cases();
    const int kThreads = 16, kRounds = 8;
    std::atomic<int> waiting{kThreads};
    std::atomic<long> grabs{0};
    std::mutex faultsLock;
    std::vector<std::string> faults;
    auto fault = [&](const std::string& what) {
        std::lock_guard<std::mutex> hold(faultsLock);
        faults.push_back(what);
    };

    auto host = [&](int index) {
        // Start together so the loads really overlap.
        for (--waiting; waiting > 0;) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            // A round keeps all its cameras alive, in an order of its own.
            std::vector<std::pair<const Case*, TCameraAbstract*>> alive;
            for (size_t i = 0; i < cases.size(); ++i) {
                const Case& c = cases[(i + size_t(index) * 7 + size_t(round)) % cases.size()];
                TCameraAbstract* camera = Library().Create(c.path);
                if (!camera != c.frame.empty()) fault(c.path + ": null in one thread and not in the other");
                if (camera) alive.push_back({&c, camera});
            }
            for (auto& [c, camera] : alive) {
                std::vector<unsigned char> frame(size_t(camera->GetBufferSize()));
                camera->GetImage(frame.data());
                ++grabs;
                if (frame != c->frame) fault(c->path + ": a different frame");
            }
            for (auto it = alive.rbegin(); it != alive.rend(); ++it) it->second->Release();
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(host, t);
    for (auto& t : threads) t.join();

    std::cout << kThreads << " threads, " << cases.size() << " files, " << grabs.load() << " grabs\n";
    EXPECT_GT(grabs.load(), 0);
    EXPECT_TRUE(faults.empty()) << faults.size() << " faults, first: " << faults.front();
}

}  // namespace
