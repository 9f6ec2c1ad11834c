// A large translucent picture loaded under a sweep of address-space limits:
// wherever memory runs out (reading the file, decoding, drawing, the frame)
// the load gives null or the exact frame, never a black or partial one, and
// the process lives on. Each load runs in a child process of its own limit.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>

#include "camera_library.h"
#include "codec_tools.h"
#include "fixtures.h"
#include "picture_files.h"

namespace {

enum Outcome { kNull = 10, kExact = 11, kWrong = 12 };

// A file and the frame a load without limits gives of it.
struct Case {
    std::string path;
    int width = 0, height = 0;
    std::vector<unsigned char> frame;
};

long VirtualKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = -1;
    while (status >> key)
        if (key == "VmSize:" && status >> value) return value;
    return -1;
}

// In a child: the frame's buffer is made first, then the address space is
// held to what the process has plus the budget, then the picture is loaded.
[[noreturn]] void LoadWithin(const Case& c, long budgetKiB) {
    std::vector<unsigned char> frame(c.frame.size(), 0xA5);
    const rlim_t limit = rlim_t(VirtualKiB() + budgetKiB) * 1024;
    const rlimit held = {limit, limit};
    if (setrlimit(RLIMIT_AS, &held) != 0) _exit(1);
    TCameraAbstract* camera = Library().Create(c.path);
    if (!camera) _exit(kNull);
    const bool sized = camera->GetWidth() == c.width && camera->GetHeight() == c.height &&
                       camera->GetBufferSize() == int(frame.size());
    if (!sized) _exit(kWrong);
    camera->GetImage(frame.data());
    _exit(frame == c.frame ? kExact : kWrong);
}

int Outcome(const Case& c, long budgetKiB) {
    const pid_t child = fork();
    if (child == 0) LoadWithin(c, budgetKiB);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

// The file's frame, from a load without limits.
Case Reference(const std::string& path) {
    Case c;
    c.path = path;
    TCameraAbstract* camera = Library().Create(path);
    if (!camera) return c;
    c.width = camera->GetWidth(), c.height = camera->GetHeight();
    c.frame.resize(size_t(camera->GetBufferSize()));
    camera->GetImage(c.frame.data());
    camera->Release();
    return c;
}

// From nothing to far more than a load needs, in steps finer than any one of
// its allocations.
void Sweep(const Case& c, long toKiB) {
    std::set<long> exact;
    for (long budget = 0; budget <= toKiB; budget += 4 * 1024) {
        const int outcome = Outcome(c, budget);
        ASSERT_TRUE(outcome == kNull || outcome == kExact)
            << c.path << " with " << budget << " KiB to spare: "
            << (outcome == kWrong ? "a wrong frame" : "no result") << " (" << outcome << ")";
        if (outcome == kExact) exact.insert(budget);
    }
    ASSERT_FALSE(exact.empty()) << "no budget was enough";
    EXPECT_GT(*exact.begin(), 0) << "no budget was too small: the sweep shows nothing";
    testing::Test::RecordProperty("smallest_budget_kib", std::to_string(*exact.begin()));
}

// The picture in 32 bits, the surface and the frame in 24: about 160 MB.
TEST(AddressSpace, EveryLimitGivesNullOrTheExactFrame) {
    ASSERT_TRUE(Library().loaded());
    const int side = 4000;
    Case c;
    c.path = fixtures::WriteTemp("translucent-4000.png", pictures::EncodeFlatPng(side, side, {200, 200, 200, 128}));
    c.width = c.height = side;
    c.frame.assign(size_t(side) * side * 3, 100);  // 200 at alpha 128 over black: 200 * 128 / 255
    Sweep(c, 320 * 1024);
}

// The same picture as JPEG XL: libjxl's own planes besides, in floating
// point.
TEST(AddressSpace, JxlGivesNullOrTheExactFrame) {
    ASSERT_TRUE(Library().loaded());
    const int side = 4000;
    const std::string png =
        fixtures::WriteTemp("translucent-4000.png", pictures::EncodeFlatPng(side, side, {200, 200, 200, 128}));
    const std::string jxl = fixtures::TempPath("translucent-4000.jxl");
    ASSERT_FALSE(tools::Output("cjxl --quiet -d 0 -e 1 '" + png + "' '" + jxl + "'", jxl).empty());
    const Case c = Reference(jxl);
    ASSERT_EQ(c.width, side);
    Sweep(c, 1024 * 1024);
}

// libheif and libde265 are C++ behind C interfaces: an allocation that fails
// in either throws, and the exception must end as null, not in the host.
// Without the offset filter, libde265 decodes into the planes the library's
// HEVC decoder allocates, whose failure is then swept too.
TEST(AddressSpace, HeifGivesNullOrTheExactFrame) {
    ASSERT_TRUE(Library().loaded());
    const std::string path = fixtures::WriteTemp(
        "pattern-3000.heic", pictures::Encoded("pattern-3000.heic", "heif-enc -q 50 -p x265:sao=0 -o {out} {in}",
                                               {fixtures::Pattern(3000, 3000)}));
    const Case c = Reference(path);
    ASSERT_EQ(c.width, 3000);
    Sweep(c, 112 * 1024);
}

}  // namespace
