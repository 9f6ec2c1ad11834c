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

const int kSide = 4000;
const size_t kFrameBytes = size_t(kSide) * kSide * 3;
const uint8_t kFrameByte = 100;  // 200 at alpha 128 over black: 200 * 128 / 255

enum Outcome { kNull = 10, kExact = 11, kWrong = 12 };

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
[[noreturn]] void LoadWithin(const std::string& path, long budgetKiB) {
    std::vector<unsigned char> frame(kFrameBytes, 0xA5);
    const rlim_t limit = rlim_t(VirtualKiB() + budgetKiB) * 1024;
    const rlimit held = {limit, limit};
    if (setrlimit(RLIMIT_AS, &held) != 0) _exit(1);
    TCameraAbstract* camera = Library().Create(path);
    if (!camera) _exit(kNull);
    const bool sized = camera->GetWidth() == kSide && camera->GetHeight() == kSide &&
                       camera->GetBufferSize() == int(kFrameBytes);
    if (!sized) _exit(kWrong);
    camera->GetImage(frame.data());
    const bool exact = std::all_of(frame.begin(), frame.end(), [](unsigned char b) { return b == kFrameByte; });
    _exit(exact ? kExact : kWrong);
}

int Outcome(const std::string& path, long budgetKiB) {
    const pid_t child = fork();
    if (child == 0) LoadWithin(path, budgetKiB);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    if (WIFSIGNALED(status)) return 1000 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

struct Sweep {
    const char* name;
    // The encoder's command for the flat PNG ({in}) and the file ({out});
    // none for the PNG itself.
    const char* encoder;
    long maxBudgetKiB;  // far more than a load needs
};

class AddressSpace : public testing::TestWithParam<Sweep> {};

TEST_P(AddressSpace, EveryLimitGivesNullOrTheExactFrame) {
    ASSERT_TRUE(Library().loaded());
    const Sweep& sweep = GetParam();
    const fixtures::Bytes png = pictures::EncodeFlatPng(kSide, kSide, {200, 200, 200, 128});
    std::string path = fixtures::WriteTemp("translucent-4000.png", png);
    if (sweep.encoder) {
        std::string command = sweep.encoder;
        command.replace(command.find("{in}"), 4, "'" + path + "'");
        const std::string out = fixtures::TempPath(sweep.name);
        command.replace(command.find("{out}"), 5, "'" + out + "'");
        ASSERT_FALSE(tools::Output(command, out).empty()) << command;
        path = out;
    }
    std::set<long> exact;
    // From nothing to far more than a load needs, in steps finer than any
    // one of its allocations.
    for (long budget = 0; budget <= sweep.maxBudgetKiB; budget += 4 * 1024) {
        const int outcome = Outcome(path, budget);
        ASSERT_TRUE(outcome == kNull || outcome == kExact)
            << "with " << budget << " KiB to spare: " << (outcome == kWrong ? "a wrong frame" : "no result")
            << " (" << outcome << ")";
        if (outcome == kExact) exact.insert(budget);
    }
    ASSERT_FALSE(exact.empty()) << "no budget was enough";
    EXPECT_GT(*exact.begin(), 0) << "no budget was too small: the sweep shows nothing";
    RecordProperty("smallest_budget_kib", std::to_string(*exact.begin()));
}

// The PNG: the picture in 32 bits, the surface and the frame in 24, about
// 160 MB. JPEG XL: libjxl's own planes besides, in floating point.
INSTANTIATE_TEST_SUITE_P(Formats, AddressSpace,
                         testing::Values(Sweep{"translucent-4000.png", nullptr, 320 * 1024},
                                         Sweep{"translucent-4000.jxl", "cjxl --quiet -d 0 -e 1 {in} {out}",
                                               1024 * 1024}),
                         [](const testing::TestParamInfo<Sweep>& info) {
                             return std::string(info.param.encoder ? "Jxl" : "Png");
                         });

}  // namespace
