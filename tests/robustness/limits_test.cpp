// Files of a few hundred bytes whose headers claim enormous pictures. Each is
// loaded in a fresh process (load_probe) whose peak memory is read before and
// after the call: a refused file must not have cost memory in proportion to
// its claim, and one over the frame limit must not have had anything of its
// size allocated at all (peak virtual size, which counts untouched memory).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "fixtures.h"
#include "picture_files.h"

namespace fs = std::filesystem;

namespace {

const long kAllowanceKiB = 64 * 1024;

struct Probe {
    bool camera = false;
    long residentKiB = -1;  // growth of the peak resident size during the call
    long virtualKiB = -1;   // growth of the peak virtual size
};

Probe RunProbe(const std::string& path) {
    Probe probe;
    FILE* pipe = popen(("'" LOAD_PROBE "' '" + path + "'").c_str(), "r");
    if (!pipe) return probe;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    if (pclose(pipe) != 0 || !read) return probe;
    std::istringstream in(line);
    std::string result;
    long rssBefore, rssAfter, vmBefore, vmAfter;
    if (in >> result >> rssBefore >> rssAfter >> vmBefore >> vmAfter) {
        probe.camera = result == "camera";
        probe.residentKiB = rssAfter - rssBefore;
        probe.virtualKiB = vmAfter - vmBefore;
    }
    return probe;
}

class HugeClaim : public testing::TestWithParam<pictures::Claim> {};

TEST_P(HugeClaim, IsRefusedWithoutMemoryOfItsSize) {
    const pictures::Claim& claim = GetParam();
    const Probe probe = RunProbe(fixtures::WriteTemp(claim.file.name, claim.file.bytes));
    ASSERT_GE(probe.residentKiB, 0) << "the probe did not run to its end";
    std::cout << claim.file.name << ": " << (probe.camera ? "camera" : "null") << ", peak resident +"
              << probe.residentKiB << " KiB, peak virtual +" << probe.virtualKiB << " KiB\n";
    RecordProperty("resident_kib", std::to_string(probe.residentKiB));
    RecordProperty("virtual_kib", std::to_string(probe.virtualKiB));
    EXPECT_FALSE(probe.camera);
    EXPECT_LT(probe.residentKiB, kAllowanceKiB);
    if (claim.overFrameLimit) {
        EXPECT_LT(probe.virtualKiB, kAllowanceKiB) << "memory of the claimed size was reserved";
    }
}

INSTANTIATE_TEST_SUITE_P(Claims, HugeClaim, testing::ValuesIn(pictures::HugeClaims()),
                         [](const testing::TestParamInfo<pictures::Claim>& info) {
                             std::string name = info.param.file.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// Files that once cost memory in proportion to what they claimed: refused
// now, they must cost next to nothing.
TEST(HugeClaimRegressions, RefusedFilesCostLittleMemory) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(FILECAMERA_REGRESSIONS))
        if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
    if (files.empty()) GTEST_SKIP() << "no regression files";
    for (const fs::path& file : files) {
        const Probe probe = RunProbe(file.string());
        ASSERT_GE(probe.residentKiB, 0) << file.filename() << ": the probe did not run to its end";
        if (!probe.camera) {
            EXPECT_LT(probe.residentKiB, kAllowanceKiB) << file.filename();
        }
    }
}

// The probe's own figures mean something only if a real picture passes
// through it.
TEST(HugeClaimProbe, SeesAGoodPicture) {
    const Probe probe = RunProbe(fixtures::WriteTemp("good.png", fixtures::EncodePng(fixtures::Pattern(8, 8))));
    EXPECT_TRUE(probe.camera);
}

}  // namespace
