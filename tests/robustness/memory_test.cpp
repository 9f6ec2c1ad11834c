// Under Wine: thousands of loads leave the host's private memory where it
// was once the first hundred have warmed every cache. A camera that failed,
// a picture GDI+ refused, one read by the system's codecs or by the
// library's own adapter, a file that adapter refuses, or a camera released
// must each give back all it took.
// Two measures: the private bytes GetProcessMemoryInfo reports (Wine reports
// none, Windows does), and the bytes in use on every heap of the process,
// which Wine keeps as Windows does. GDI+ itself may keep memory for some
// files; that is measured by calling it directly on the same file, and the
// library may add nothing to it.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <functional>
#include <iostream>
#include <vector>

#include "camera_library.h"
#include "fixtures.h"
#include "gdiplus_flat.h"
#include "heap_bytes.h"
#include "wic_pictures.h"

namespace {

struct Usage {
    SIZE_T privateBytes = 0;
    SIZE_T heapBytes = 0;
};

Usage Measure() {
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    return {counters.PrivateUsage, HeapBytesInUse()};
}

struct Round {
    const char* what;
    std::string path;
    std::function<void()> run;
};

// What a thousand rounds cost: the growth from round 100 to the end.
Usage Growth(const std::function<void()>& run) {
    Usage warm;
    for (int i = 0; i < 1000; ++i) {
        if (i == 100) warm = Measure();
        run();
    }
    const Usage end = Measure();
    return {end.privateBytes > warm.privateBytes ? end.privateBytes - warm.privateBytes : 0,
            end.heapBytes > warm.heapBytes ? end.heapBytes - warm.heapBytes : 0};
}

// GDI+ on its own, as the loader calls it for one file, without the library.
void DecodeDirectly(const std::string& path) {
    wchar_t wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    GdiplusStartupInput input = {1, nullptr, 0, 0};
    uintptr_t token = 0;
    if (GdiplusStartup(&token, &input, nullptr) != GpOk) return;
    GpBitmap* bitmap = nullptr;
    GdipCreateBitmapFromFile(reinterpret_cast<const GpWChar*>(wide), &bitmap);
    if (bitmap) GdipDisposeImage(bitmap);
    GdiplusShutdown(token);
}

TEST(PrivateMemory, StaysFlatOverAThousandLoads) {
    ASSERT_TRUE(Library().loaded());
    const fixtures::Image image = fixtures::Pattern(64, 48);
    const std::string good = fixtures::WriteTemp("good.png", fixtures::EncodePng(image));
    const std::string text = fixtures::WriteTemp("text.png", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'});
    fixtures::Bytes png = fixtures::EncodePng(image);
    png.resize(png.size() / 2);
    const std::string cut = fixtures::WriteTemp("cut.png", png);
    const std::string missing = fixtures::TempDir() + "\\missing.png";
    // GDI+ refuses a TGA; the system's codecs read it.
    const fixtures::Image translucent = fixtures::TranslucentPattern(64, 48);
    const std::string tga = fixtures::WriteTemp("good.tga", fixtures::EncodeTga(translucent, 32, false));
    // GDI+ refuses a WebP; the library's adapter reads it, or refuses it
    // damaged.
    const std::string webp = FILECAMERA_ROBUSTNESS_FILES "/translucent.webp";
    fixtures::Bytes damagedWebp = fixtures::ReadFile(webp);
    for (size_t i = 40; i < damagedWebp.size(); i += 3) damagedWebp[i] ^= 0xA5;
    const std::string damaged = fixtures::WriteTemp("damaged.webp", damagedWebp);
    // A HEIF file goes to the companion DLL, loaded and released each time.
    const std::string heif = FILECAMERA_ROBUSTNESS_FILES "/pattern.heic";
    const std::vector<unsigned char> expected = fixtures::ExpectedFrame(image);
    const std::vector<unsigned char> expectedTga = fixtures::ExpectedFrame(translucent);
    std::vector<unsigned char> frame(expected.size()), frameTga(expectedTga.size());

    auto null = [](const std::string& path) {
        return [path] { EXPECT_EQ(Library().Create(path), nullptr) << path; };
    };
    const Round rounds[] = {
        {"missing file", missing, null(missing)},
        {"not a picture", text, null(text)},
        {"cut short", cut, [&] {
             // GDI+ may show the rows it has or refuse the file; either way
             // the camera must go back whole.
             if (TCameraAbstract* camera = Library().Create(cut)) camera->Release();
         }},
        {"create, grab, release", good, [&] {
             TCameraAbstract* camera = Library().Create(good);
             ASSERT_NE(camera, nullptr);
             camera->GetImage(frame.data());
             camera->Release();
         }},
        {"through the system's codecs", tga, [&] {
             TCameraAbstract* camera = Library().Create(tga);
             ASSERT_NE(camera, nullptr);
             camera->GetImage(frameTga.data());
             camera->Release();
         }},
        {"through the library's adapter", webp, [&] {
             TCameraAbstract* camera = Library().Create(webp);
             ASSERT_NE(camera, nullptr);
             std::vector<unsigned char> grabbed(size_t(camera->GetBufferSize()));
             camera->GetImage(grabbed.data());
             camera->Release();
         }},
        {"refused by the library's adapter", damaged, null(damaged)},
        {"through the HEIF companion", heif, [&] {
             TCameraAbstract* camera = Library().Create(heif);
             ASSERT_NE(camera, nullptr);
             camera->Release();
         }},
    };
    // Heap bytes are exact (a leak of 20 bytes a load shows); private bytes
    // move by whole pages as the system pleases.
    const SIZE_T kHeapTolerance = 16 * 1024, kPrivateTolerance = 256 * 1024;
    for (const Round& round : rounds) {
        const Usage library = Growth(round.run);
        if (HasFatalFailure()) return;
        const Usage gdiplus = Growth([&] { DecodeDirectly(round.path); });
        std::cout << round.what << ": growth over 900 rounds, library " << library.privateBytes << " private, "
                  << library.heapBytes << " heap bytes; GDI+ alone " << gdiplus.privateBytes << " private, "
                  << gdiplus.heapBytes << " heap bytes\n";
        EXPECT_LE(library.privateBytes, gdiplus.privateBytes + kPrivateTolerance) << round.what;
        EXPECT_LE(library.heapBytes, gdiplus.heapBytes + kHeapTolerance) << round.what;
    }
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(frameTga, expectedTga);
}

}  // namespace
