// Heap use of a load, counted by wrapping the C allocator of this process
// (the camera library, its decoders and libstdc++ all allocate through it).
// For each case prints one JSON object a line:
//   frame     the frame's bytes, width x height x 3
//   decoder   the decoder's own working memory: its peak above its file
//             buffer and its output, measured on the floor of that format
//   peak      the peak during CreateCamera above what was in use before
//   live      what the camera holds once made
//   leaked    what is still held after Release
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cases.h"
#include "filecamera.h"
#include "floors.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* ptr);
}

namespace {

// One thread allocates while a case is measured; plain counters suffice.
long long live = 0;
long long peak = 0;

void* Counted(void* p) {
    if (p) {
        live += static_cast<long long>(malloc_usable_size(p));
        peak = std::max(peak, live);
    }
    return p;
}

void Uncount(void* p) {
    if (p) live -= static_cast<long long>(malloc_usable_size(p));
}

}  // namespace

extern "C" {

void* malloc(size_t size) { return Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }

void* realloc(void* ptr, size_t size) {
    const long long before = ptr ? static_cast<long long>(malloc_usable_size(ptr)) : 0;
    void* moved = __libc_realloc(ptr, size);
    if (moved || size == 0) {
        live -= before;
        Counted(moved);
    }
    return moved;
}

void free(void* ptr) {
    Uncount(ptr);
    __libc_free(ptr);
}

void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace {

// The peak above the current use while fn runs.
template <class Fn>
long long PeakOf(Fn fn) {
    const long long before = live;
    peak = live;
    fn();
    return peak - before;
}

void Measure(const bench::Case& c) {
    const std::string& path = bench::SamplePath(c.format, c.width, c.height);
    const long long file = static_cast<long long>(bench::ReadWholeFile(path).size);
    size_t output = 0;
    const long long floorPeak = PeakOf([&] { output = bench::Floor(c.format, path); });
    // Every floor but TIFF's reads the file into memory first; libtiff maps it.
    const long long fileBuffer = c.format == bench::Format::Tiff ? 0 : file;
    const long long decoder = std::max(0LL, floorPeak - fileBuffer - static_cast<long long>(output));

    const long long frame = 3LL * c.width * c.height;
    const long long before = live;
    TCameraAbstract* camera = nullptr;
    const long long loadPeak = PeakOf([&] { camera = CreateCamera(path.c_str()); });
    if (!camera) {
        std::printf("{\"name\": \"%s\", \"frame\": %lld, \"decoder\": %lld, \"error\": \"no camera\"}\n", c.name,
                    frame, decoder);
        return;
    }
    const long long held = live - before;
    camera->Release();
    std::printf("{\"name\": \"%s\", \"frame\": %lld, \"decoder\": %lld, \"peak\": %lld, \"live\": %lld, "
                "\"leaked\": %lld}\n",
                c.name, frame, decoder, loadPeak, held, live - before);
}

}  // namespace

int main(int argc, char** argv) {
    for (const bench::Case& c : bench::kLoadCases)
        if (argc < 2 || std::strstr(c.name, argv[1])) Measure(c);
    return 0;
}
