// The stand-in's GDI+ flat functions give the loader the status GDI+ gives
// for each reason a file is not read: a refusal for want of memory is
// GpOutOfMemory, not a file that cannot be decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

#include "fixtures.h"
#include "gdiplus_flat.h"

namespace {

using fixtures::Bytes;

void SetU32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + i) = uint8_t(v >> (8 * i));
}

// What GdipCreateBitmapFromFile gives for the file.
GpStatus LoadStatus(const std::string& path) {
    uintptr_t token = 0;
    const GdiplusStartupInput input = {1, nullptr, 0, 0};
    if (GdiplusStartup(&token, &input, nullptr) != GpOk) return GpGenericError;
    const std::u16string name(path.begin(), path.end());
    GpBitmap* bitmap = nullptr;
    const GpStatus status = GdipCreateBitmapFromFile(reinterpret_cast<const GpWChar*>(name.c_str()), &bitmap);
    if (bitmap) GdipDisposeImage(bitmap);
    GdiplusShutdown(token);
    return status;
}

// A run-length bitmap claiming 20000 x 20000 pixels (1.2 GB) in a few bytes:
// run-length data may leave pixels undefined, so its picture is allocated
// whole before the data is read.
Bytes LargeRunLengthBmp() {
    Bytes bmp = fixtures::EncodeBmp(fixtures::Pattern(4, 4));
    SetU32(bmp, 18, 20000);
    SetU32(bmp, 22, 20000);
    bmp.at(28) = 8;
    SetU32(bmp, 30, 1);
    return bmp;
}

TEST(FlatStatus, EachReasonGivesItsStatus) {
    Bytes tooLarge = LargeRunLengthBmp();
    SetU32(tooLarge, 18, 30000);
    SetU32(tooLarge, 22, 30000);
    Bytes cut = fixtures::EncodePng(fixtures::Pattern(4, 4));
    cut.resize(cut.size() / 2);
    const struct {
        const char* name;
        std::string path;
        GpStatus status;
    } cases[] = {
        {"a picture", fixtures::WriteTemp("good.png", fixtures::EncodePng(fixtures::Pattern(4, 4))), GpOk},
        {"no such file", fixtures::TempDir() + "/missing.png", GpFileNotFound},
        {"a directory", fixtures::TempDir(), GpWin32Error},
        {"an empty file", fixtures::WriteTemp("empty.png", {}), GpWin32Error},
        {"no format's signature", fixtures::WriteTemp("notes.txt", {'h', 'i', '\n'}), GpUnknownImageFormat},
        {"cut short", fixtures::WriteTemp("cut.png", cut), GpUnknownImageFormat},
        {"too large", fixtures::WriteTemp("large.bmp", tooLarge), GpValueOverflow},
    };
    for (const auto& c : cases) EXPECT_EQ(LoadStatus(c.path), c.status) << c.name;
}

// Loads the file with room for 256 MB more in the address space, and exits
// with the load's status.
[[noreturn]] void LoadWithLittleRoom(const std::string& path) {
    unsigned long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    const rlim_t room = rlim_t{pages} * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t{256} << 20);
    const rlimit limit = {room, room};
    if (pages == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(100);
    _exit(LoadStatus(path));
}

// With the address space nearly full, the picture's memory cannot be had.
// Run in a child process of its own.
TEST(FlatStatusDeathTest, RunningOutOfMemoryIsOutOfMemory) {
    const std::string path = fixtures::WriteTemp("large-rle.bmp", LargeRunLengthBmp());
    EXPECT_EXIT(LoadWithLittleRoom(path), testing::ExitedWithCode(GpOutOfMemory), "");
}

}  // namespace
