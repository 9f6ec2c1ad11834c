// Every picture the tests can find, cut short at many lengths and with bytes
// changed at random (a fixed seed), loaded through the library as a host
// loads it: each load gives null or a whole, consistent frame, and none
// hangs. Run in the sanitizer builds, any stray read or leak ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <set>

#include "camera_library.h"
#include "fixtures.h"
#include "picture_files.h"

namespace fs = std::filesystem;
using fixtures::Bytes;

namespace {

struct Source {
    std::string name;
    Bytes bytes;
};

std::vector<Source> Sources() {
    std::vector<Source> sources;
    for (auto& f : pictures::GoodFiles()) sources.push_back({f.name, std::move(f.bytes)});
    for (auto& c : pictures::HugeClaims()) sources.push_back({c.name, std::move(c.bytes)});
    const std::string corpus = fixtures::CorpusDir();
    if (!corpus.empty()) {
        std::vector<fs::path> files;
        for (const auto& entry : fs::recursive_directory_iterator(corpus))
            if (entry.is_regular_file() && entry.path().extension() != ".rgba") files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        for (const auto& path : files)
            sources.push_back({fs::relative(path, corpus).string(), fixtures::ReadFile(path.string())});
    }
    return sources;
}

// Lengths where formats keep their structure: every short prefix, the
// powers of two, and sixteenths of the file.
std::set<size_t> CutLengths(size_t size) {
    std::set<size_t> lengths;
    for (size_t n = 0; n <= 16; ++n) lengths.insert(n);
    for (size_t n = 32; n < size; n *= 2) lengths.insert(n), lengths.insert(n + 1);
    for (size_t k = 1; k < 16; ++k) lengths.insert(size * k / 16);
    if (size) lengths.insert(size - 1);
    for (auto it = lengths.begin(); it != lengths.end();) it = *it >= size ? lengths.erase(it) : std::next(it);
    return lengths;
}

// Copies with a few bytes replaced, half of them in the first 64 bytes,
// where headers are.
std::vector<Bytes> Mutations(const Bytes& original, std::mt19937& random, int count) {
    std::vector<Bytes> out;
    if (original.empty()) return out;
    for (int i = 0; i < count; ++i) {
        Bytes copy = original;
        const int changes = 1 + int(random() % 8);
        for (int c = 0; c < changes; ++c) {
            const size_t span = c % 2 ? std::min<size_t>(64, copy.size()) : copy.size();
            copy[random() % span] = uint8_t(random());
        }
        out.push_back(std::move(copy));
    }
    return out;
}

struct Tally {
    size_t loads = 0, frames = 0;
    double longestSeconds = 0;
    std::string longestName;
};

// Loads one variant; false (with a failure recorded) when the camera is
// inconsistent or the load hangs.
void Load(const std::string& path, const std::string& label, Tally& tally) {
    const auto start = std::chrono::steady_clock::now();
    TCameraAbstract* camera = Library().Create(path);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++tally.loads;
    if (seconds > tally.longestSeconds) tally.longestSeconds = seconds, tally.longestName = label;
    EXPECT_LT(seconds, 10.0) << label << " hung";
    if (!camera) return;
    ++tally.frames;
    const int w = camera->GetWidth(), h = camera->GetHeight(), size = camera->GetBufferSize();
    EXPECT_TRUE(w >= 1 && h >= 1 && int64_t(w) * h * 3 == size) << label << ": " << w << "x" << h << " " << size;
    if (size > 0 && int64_t(w) * h * 3 == size) {
        // Guard bytes after the frame must stay as they were.
        std::vector<uint8_t> buffer(size_t(size) + 16, 0xA5);
        EXPECT_EQ(camera->GetImage(buffer.data()), size) << label;
        EXPECT_TRUE(std::all_of(buffer.end() - 16, buffer.end(), [](uint8_t b) { return b == 0xA5; })) << label;
    }
    camera->Release();
}

TEST(Sweep, DamagedFilesGiveNullOrAWholeFrame) {
    ASSERT_TRUE(Library().loaded());
    const std::vector<Source> sources = Sources();
    if (fixtures::CorpusDir().empty()) std::cout << "corpus absent: sweeping the project's own files only\n";
    std::mt19937 random(20261222);
    Tally tally;
    const std::string path = fixtures::WriteTemp("sweep", {});
    for (const Source& source : sources) {
        for (size_t length : CutLengths(source.bytes.size())) {
            fixtures::WriteTemp("sweep", Bytes(source.bytes.begin(), source.bytes.begin() + long(length)));
            Load(path, source.name + " cut at " + std::to_string(length), tally);
        }
        int mutation = 0;
        for (const Bytes& changed : Mutations(source.bytes, random, 16)) {
            fixtures::WriteTemp("sweep", changed);
            Load(path, source.name + " mutation " + std::to_string(mutation++), tally);
        }
        if (HasFailure()) break;  // one broken decoder should not bury the log
    }
    std::cout << "sweep: " << sources.size() << " files, " << tally.loads << " loads, " << tally.frames
              << " frames, longest load " << tally.longestSeconds * 1000 << " ms (" << tally.longestName << ")\n";
    RecordProperty("loads", std::to_string(tally.loads));
    RecordProperty("longest_ms", std::to_string(tally.longestSeconds * 1000));
}

}  // namespace
