// The PNG suite from the corpus through the built library: every file with a
// reference (the picture as decoded on Windows, damaged checksums included)
// must match it exactly once composited over black as the camera does, but
// for 16-bit grey, whose reduction to 8 bits is off by 1 in places; the other
// corrupted x*.png files may be refused or shown, but must never bring the
// process down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "camera_library.h"
#include "fixtures.h"

using fixtures::Bytes;

namespace {

std::string SuiteDir() {
    const std::string corpus = fixtures::CorpusDir();
    return corpus.empty() ? "" : corpus + "/pngsuite";
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The suite's file names without ".png", sorted; one empty name when the
// corpus is absent so that the test can say so.
std::vector<std::string> SuiteNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(SuiteDir().c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name.substr(0, name.size() - 4));
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) names.push_back("");
    return names;
}

class PngSuite : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        if (GetParam().empty()) GTEST_SKIP() << "picture corpus not found (set FILECAMERA_CORPUS)";
        ASSERT_TRUE(Library().loaded());
    }
    std::string Path(const std::string& suffix) const { return SuiteDir() + "/" + suffix; }
};

TEST_P(PngSuite, MatchesTheWindowsPictureOrIsHandledSafely) {
    const std::string name = GetParam();
    int width = 0, height = 0;
    const Bytes frame = Library().Frame(Path(name + ".png"), &width, &height);
    const std::string reference = Path("ref/" + name + ".rgba");
    // Corrupted files with no Windows picture: refusing or showing them is fine.
    if (name[0] == 'x' && !Exists(reference)) return;

    ASSERT_FALSE(frame.empty()) << name << " was refused";
    ASSERT_EQ(frame.size(), size_t(width) * height * 3);
    if (!Exists(reference)) return;  // no Windows picture to compare with; loading is what can be checked
    const Bytes rgba = fixtures::ReadFile(reference);
    const Bytes expected = fixtures::OverBlack(rgba.data(), rgba.size() / 4);
    ASSERT_EQ(expected.size(), frame.size()) << "size differs from the reference";
    size_t worst = 0, at = 0;
    for (size_t i = 0; i < frame.size(); ++i) {
        const size_t off = size_t(std::abs(int(frame[i]) - int(expected[i])));
        if (off > worst) worst = off, at = i;
    }
    // Plain 16-bit grey (not the t* files, whose tRNS makes them grey and
    // alpha) is the one kind Windows does not reduce by the high byte: it
    // comes out nearly v / 257 rounded, by no rule that matches every sample.
    const bool plainGrey16 = name.find("0g16") != std::string::npos && name[0] != 't';
    const size_t tolerance = plainGrey16 ? 1 : 0;
    EXPECT_LE(worst, tolerance) << "pixel " << at / 3 % width << "," << at / 3 / width << " channel " << at % 3 << " is "
                         << int(frame[at]) << ", reference " << int(expected[at]);
}

INSTANTIATE_TEST_SUITE_P(Corpus, PngSuite, ::testing::ValuesIn(SuiteNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("CorpusAbsent") : info.param;
                         });

}  // namespace
