// Every file in regressions/files once crashed, leaked or hung the library
// (README.md there says which fault each one showed). Each must now give null
// or a whole frame; the sanitizer builds catch a relapse into a stray read or
// a leak.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "camera_library.h"

namespace fs = std::filesystem;

namespace {

TEST(Regressions, EachOnceBrokenFileGivesNullOrAWholeFrame) {
    ASSERT_TRUE(Library().loaded());
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(FILECAMERA_REGRESSIONS))
        if (e.is_regular_file() && e.path().extension() != ".md") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) GTEST_SKIP() << "no regression files in " FILECAMERA_REGRESSIONS;
    for (const fs::path& file : files) {
        TCameraAbstract* camera = Library().Create(file.string());
        if (!camera) continue;
        const int w = camera->GetWidth(), h = camera->GetHeight(), size = camera->GetBufferSize();
        EXPECT_TRUE(w >= 1 && h >= 1 && int64_t(w) * h * 3 == size) << file.filename();
        std::vector<unsigned char> frame(size_t(std::max(size, 0)));
        if (size > 0) {
            EXPECT_EQ(camera->GetImage(frame.data()), size) << file.filename();
        }
        camera->Release();
    }
}

}  // namespace
