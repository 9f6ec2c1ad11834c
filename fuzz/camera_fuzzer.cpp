// Drives the whole library, as a host does, over arbitrary file contents: the
// bytes go to an anonymous in-memory file that CreateCamera opens by name.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "filecamera.h"

namespace {

// One memory file for the whole run, rewritten for every input.
int MemoryFile() {
    static const int fd = memfd_create("camera-fuzz", 0);
    return fd;
}

bool Store(const uint8_t* data, size_t size) {
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0) return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!Store(data, size)) std::abort();
    const std::string name = "/proc/self/fd/" + std::to_string(MemoryFile());
    TCameraAbstract* camera = CreateCamera(name.c_str());
    if (!camera) return 0;
    const int w = camera->GetWidth(), h = camera->GetHeight(), bytes = camera->GetBufferSize();
    if (w < 1 || h < 1 || static_cast<int64_t>(w) * h * 3 != bytes) std::abort();
    // malloc, not a vector: under the allocation cap an oversized request
    // gives null here as it does inside the library.
    if (void* frame = std::malloc(static_cast<size_t>(bytes))) {
        if (camera->GetImage(frame) != bytes) std::abort();
        std::free(frame);
    }
    camera->Release();
    return 0;
}
