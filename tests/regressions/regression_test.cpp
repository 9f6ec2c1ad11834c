// Every file in regressions/files once crashed, leaked, hung or cost memory
// out of all proportion (README.md there says which fault each one showed).
// expected.txt there gives each its outcome, null or a frame's size and
// digest, and what its load may cost; each is loaded in a fresh process
// (load_probe) that measures all of it. The sanitizer builds catch a relapse
// into a stray read or a leak. Under Wine the frames are GDI+'s, not those
// listed: there each file must give null or a whole frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#ifdef _WIN32
#include "camera_library.h"
#else
#include "probe.h"
#endif

namespace fs = std::filesystem;

namespace {

struct Expected {
    std::string outcome;  // "null" or "WIDTHxHEIGHT:DIGEST"
    long residentMiB = 0, virtualMiB = 0, milliseconds = 0;
};

std::map<std::string, Expected> ReadManifest() {
    std::map<std::string, Expected> manifest;
    std::ifstream in(FILECAMERA_REGRESSIONS "/expected.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string name;
        Expected e;
        if (words >> name >> e.outcome >> e.residentMiB >> e.virtualMiB >> e.milliseconds) manifest[name] = e;
        else ADD_FAILURE() << "expected.txt: cannot read \"" << line << "\"";
    }
    return manifest;
}

std::vector<std::string> Files() {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(FILECAMERA_REGRESSIONS)) {
        const std::string name = e.path().filename().string();
        if (e.is_regular_file() && name != "README.md" && name != "expected.txt") files.push_back(name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Regressions, EveryFileHasItsLine) {
    const std::map<std::string, Expected> manifest = ReadManifest();
    ASSERT_FALSE(manifest.empty()) << FILECAMERA_REGRESSIONS "/expected.txt is missing or empty";
    const std::vector<std::string> files = Files();
    for (const auto& [name, expected] : manifest)
        EXPECT_TRUE(std::binary_search(files.begin(), files.end(), name)) << name << " is listed but not there";
    for (const std::string& name : files) EXPECT_EQ(manifest.count(name), 1u) << name << " has no line in expected.txt";
}

#ifdef _WIN32
TEST(Regressions, EveryFileGivesNullOrAWholeFrame) {
    ASSERT_TRUE(Library().loaded());
    for (const std::string& name : Files()) {
        TCameraAbstract* camera = Library().Create(FILECAMERA_REGRESSIONS "/" + name);
        if (!camera) continue;
        const int w = camera->GetWidth(), h = camera->GetHeight(), size = camera->GetBufferSize();
        EXPECT_TRUE(w >= 1 && h >= 1 && int64_t(w) * h * 3 == size) << name;
        std::vector<unsigned char> frame(size_t(std::max(size, 0)));
        if (size > 0) {
            EXPECT_EQ(camera->GetImage(frame.data()), size) << name;
        }
        camera->Release();
    }
}
#else
std::string Outcome(const Probe& probe) {
    if (!probe.camera) return "null";
    return std::to_string(probe.width) + "x" + std::to_string(probe.height) + ":" + probe.digest;
}

TEST(Regressions, EveryFileGivesItsOutcomeWithinItsLimits) {
    const std::map<std::string, Expected> manifest = ReadManifest();
    for (const std::string& name : Files()) {
        const auto found = manifest.find(name);
        if (found == manifest.end()) continue;  // EveryFileHasItsLine says so
        const Expected& expected = found->second;
        const Probe probe = RunProbe(FILECAMERA_REGRESSIONS "/" + name);
        ASSERT_TRUE(probe.ran) << name << ": the probe did not run to its end";
        std::cout << name << ": " << Outcome(probe) << ", peak resident +" << probe.residentKiB
                  << " KiB, peak virtual +" << probe.virtualKiB << " KiB, " << probe.milliseconds << " ms\n";
        EXPECT_EQ(Outcome(probe), expected.outcome) << name;
        EXPECT_LE(probe.residentKiB, expected.residentMiB * 1024) << name << ": peak resident size";
        EXPECT_LE(probe.virtualKiB, expected.virtualMiB * 1024) << name << ": peak virtual size";
        EXPECT_LE(probe.milliseconds, expected.milliseconds * FILECAMERA_SLOWDOWN) << name << ": time";
    }
}
#endif

}  // namespace
