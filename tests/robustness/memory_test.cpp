// Under Wine: thousands of loads leave the host's private memory where it
// was once the first hundred have warmed every cache. A camera that failed,
// a picture GDI+ refused or a camera released must each give back all it took.
// Two measures: the private bytes GetProcessMemoryInfo reports (Wine reports
// none, Windows does), and the bytes in use on every heap of the process,
// which Wine keeps as Windows does.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <functional>
#include <iostream>
#include <vector>

#include "camera_library.h"
#include "fixtures.h"

namespace {

struct Usage {
    SIZE_T privateBytes = 0;
    SIZE_T heapBytes = 0;
};

SIZE_T HeapBytesInUse() {
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    const DWORD count = GetProcessHeaps(DWORD(heaps.size()), heaps.data());
    SIZE_T total = 0;
    for (DWORD i = 0; i < count && i < heaps.size(); ++i) {
        if (!HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return total;
}

Usage Measure() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return {counters.PrivateUsage, HeapBytesInUse()};
}

struct Round {
    const char* what;
    std::function<void()> run;
};

TEST(PrivateMemory, StaysFlatOverAThousandLoads) {
    ASSERT_TRUE(Library().loaded());
    const fixtures::Image image = fixtures::Pattern(64, 48);
    const std::string good = fixtures::WriteTemp("good.png", fixtures::EncodePng(image));
    const std::string text = fixtures::WriteTemp("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    fixtures::Bytes png = fixtures::EncodePng(image);
    png.resize(png.size() / 2);
    const std::string cut = fixtures::WriteTemp("cut.png", png);
    const std::string missing = fixtures::TempDir() + "\\missing.png";
    const std::vector<unsigned char> expected = fixtures::ExpectedFrame(image);
    std::vector<unsigned char> frame(expected.size());

    auto null = [](const std::string& path) {
        return [path] { EXPECT_EQ(Library().Create(path), nullptr) << path; };
    };
    const Round rounds[] = {
        {"missing file", null(missing)},
        {"not a picture", null(text)},
        {"cut short", [&] {
             // GDI+ may show the rows it has or refuse the file; either way
             // the camera must go back whole.
             if (TCameraAbstract* camera = Library().Create(cut)) camera->Release();
         }},
        {"create, grab, release", [&] {
             TCameraAbstract* camera = Library().Create(good);
             ASSERT_NE(camera, nullptr);
             camera->GetImage(frame.data());
             camera->Release();
         }},
    };
    const SIZE_T kTolerance = 256 * 1024;
    for (const Round& round : rounds) {
        Usage warm;
        for (int i = 0; i < 1000; ++i) {
            if (i == 100) warm = Measure();
            round.run();
            if (HasFatalFailure()) return;
        }
        const Usage end = Measure();
        std::cout << round.what << ": private bytes " << warm.privateBytes << " after 100 rounds, "
                  << end.privateBytes << " after 1000; heap bytes in use " << warm.heapBytes << ", then "
                  << end.heapBytes << "\n";
        EXPECT_LE(end.privateBytes, warm.privateBytes + kTolerance) << round.what;
        EXPECT_LE(end.heapBytes, warm.heapBytes + kTolerance) << round.what;
    }
    EXPECT_EQ(frame, expected);
}

}  // namespace
