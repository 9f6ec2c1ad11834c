// Loads one file through the library in a process of its own and prints
// what that cost: "camera|null", then peak resident and peak virtual size
// before and after the call, in KiB. A fresh process keeps other tests'
// memory out of the figures.
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 || !Library().loaded()) return 2;
    const long residentBefore = PeakResident(), virtualBefore = PeakVirtual();
    TCameraAbstract* camera = Library().Create(argv[1]);
    if (camera) camera->Release();
    std::printf("%s %ld %ld %ld %ld\n", camera ? "camera" : "null", residentBefore, PeakResident(), virtualBefore,
                PeakVirtual());
    return 0;
}
