// The library prints nothing and writes no file, whatever it is given: every
// corpus file, the project's own files and broken copies of them are loaded
// with stdout and stderr redirected to files that must stay empty, from a
// fresh working folder and temporary folder that must stay empty too, and no
// file descriptor is left open.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "camera_library.h"
#include "fixtures.h"
#include "picture_files.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> Inputs() {
    std::vector<std::string> paths;
    auto add = [&](const std::string& name, const fixtures::Bytes& bytes) {
        paths.push_back(fixtures::WriteTemp(name, bytes));
        // Cut in half and with its header damaged: where decoders complain.
        paths.push_back(fixtures::WriteTemp("half-" + name, fixtures::Bytes(bytes.begin(), bytes.begin() + long(bytes.size() / 2))));
        fixtures::Bytes damaged = bytes;
        for (size_t i = 8; i < damaged.size() && i < 64; i += 5) damaged[i] ^= 0x5A;
        paths.push_back(fixtures::WriteTemp("damaged-" + name, damaged));
    };
    for (const auto& f : pictures::GoodFiles()) add(f.name, f.bytes);
    for (const auto& c : pictures::HugeClaims()) add(c.name, c.bytes);
    const std::string corpus = fixtures::CorpusDir();
    if (!corpus.empty()) {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(corpus)) {
            if (!e.is_regular_file() || e.path().extension() == ".rgba") continue;
            paths.push_back(e.path().string());
            add("corpus-" + std::to_string(n++) + e.path().extension().string(), fixtures::ReadFile(e.path().string()));
        }
    }
    return paths;
}

// fds 1 and 2 sent to a file for the length of one load.
class Capture {
public:
    explicit Capture(const std::string& path) {
        std::fflush(nullptr);
        file_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        out_ = dup(1), err_ = dup(2);
        dup2(file_, 1), dup2(file_, 2);
    }
    ~Capture() {
        std::fflush(nullptr);
        dup2(out_, 1), dup2(err_, 2);
        close(out_), close(err_), close(file_);
    }

private:
    int file_, out_, err_;
};

size_t Entries(const fs::path& dir) {
    return size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

size_t OpenDescriptors() { return Entries("/proc/self/fd"); }

TEST(Silence, NothingPrintedAndNoFileWritten) {
    ASSERT_TRUE(Library().loaded());
    const std::vector<std::string> inputs = Inputs();
    if (fixtures::CorpusDir().empty()) std::cout << "corpus absent: the project's own files only\n";
    const fs::path work = fs::path(fixtures::TempDir()) / "work", temp = fs::path(fixtures::TempDir()) / "temp";
    fs::create_directories(work);
    fs::create_directories(temp);
    const std::string output = fixtures::TempDir() + "/output";
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string savedTmp = oldTmp ? oldTmp : "";
    const fs::path savedCwd = fs::current_path();
    setenv("TMPDIR", temp.c_str(), 1);
    fs::current_path(work);

    const size_t descriptors = OpenDescriptors();
    size_t frames = 0;
    for (const std::string& path : inputs) {
        {
            Capture capture(output);
            TCameraAbstract* camera = Library().Create(path);
            if (camera) ++frames, camera->Release();
        }
        const auto printed = fixtures::ReadFile(output);
        EXPECT_TRUE(printed.empty()) << path << " printed: " << std::string(printed.begin(), printed.end()).substr(0, 200);
        if (HasFailure()) break;
    }
    EXPECT_EQ(OpenDescriptors(), descriptors) << "file descriptors left open";
    EXPECT_EQ(Entries(work), 0u) << "files written to the working folder";
    EXPECT_EQ(Entries(temp), 0u) << "files written to the temporary folder";

    fs::current_path(savedCwd);
    if (oldTmp) setenv("TMPDIR", savedTmp.c_str(), 1); else unsetenv("TMPDIR");
    std::cout << inputs.size() << " files loaded, " << frames << " frames\n";
}

}  // namespace
