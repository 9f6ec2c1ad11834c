// Loads one file through the library in a process of its own and prints
// what came of it and what that cost, on one line:
//   camera|null  width height digest  resident before after  virtual before after  milliseconds
// width, height and the frame's digest (FNV-1a, 64 bits, in hex) are 0 for
// null; resident and virtual are the process's peak sizes in KiB. A fresh
// process keeps other tests' memory out of the figures.
#include <sys/resource.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "camera_library.h"

namespace {

long PeakResident() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long PeakVirtual() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmPeak:", 0) == 0) return std::stol(line.substr(7));
    return -1;
}

uint64_t Digest(const std::vector<unsigned char>& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !Library().loaded()) return 2;
    const long residentBefore = PeakResident(), virtualBefore = PeakVirtual();
    const auto start = std::chrono::steady_clock::now();
    TCameraAbstract* camera = Library().Create(argv[1]);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    int width = 0, height = 0;
    uint64_t digest = 0;
    if (camera) {
        width = camera->GetWidth(), height = camera->GetHeight();
        std::vector<unsigned char> frame(size_t(camera->GetBufferSize()));
        camera->GetImage(frame.data());
        digest = Digest(frame);
        camera->Release();
    }
    std::printf("%s %d %d %016" PRIx64 " %ld %ld %ld %ld %lld\n", camera ? "camera" : "null", width, height, digest,
                residentBefore, PeakResident(), virtualBefore, PeakVirtual(),
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
    return 0;
}
