// Files of a few hundred bytes whose headers claim enormous pictures. Each is
// loaded in a fresh process (load_probe) whose peak memory is read before and
// after the call: a refused file must not have cost memory in proportion to
// its claim, neither resident nor reserved (peak virtual size, which counts
// untouched memory).
#include <gtest/gtest.h>

#include <iostream>

#include "fixtures.h"
#include "picture_files.h"
#include "probe.h"

namespace {

const long kAllowanceKiB = 64 * 1024;

class HugeClaim : public testing::TestWithParam<pictures::Named> {};

TEST_P(HugeClaim, IsRefusedWithoutMemoryOfItsSize) {
    const pictures::Named& claim = GetParam();
    const Probe probe = RunProbe(fixtures::WriteTemp(claim.name, claim.bytes));
    ASSERT_TRUE(probe.ran) << "the probe did not run to its end";
    std::cout << claim.name << ": " << (probe.camera ? "camera" : "null") << ", peak resident +"
              << probe.residentKiB << " KiB, peak virtual +" << probe.virtualKiB << " KiB\n";
    RecordProperty("resident_kib", std::to_string(probe.residentKiB));
    RecordProperty("virtual_kib", std::to_string(probe.virtualKiB));
    EXPECT_FALSE(probe.camera);
    EXPECT_LT(probe.residentKiB, kAllowanceKiB);
    // Memory reserved and never touched is not resident, but a host's
    // address space is used up all the same.
    EXPECT_LT(probe.virtualKiB, kAllowanceKiB) << "memory of the claimed size was reserved";
}

INSTANTIATE_TEST_SUITE_P(Claims, HugeClaim, testing::ValuesIn(pictures::HugeClaims()),
                         [](const testing::TestParamInfo<pictures::Named>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The probe's own figures mean something only if a real picture passes
// through it.
TEST(HugeClaimProbe, SeesAGoodPicture) {
    const Probe probe = RunProbe(fixtures::WriteTemp("good.png", fixtures::EncodePng(fixtures::Pattern(8, 8))));
    EXPECT_TRUE(probe.camera);
}

}  // namespace
