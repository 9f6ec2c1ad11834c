// Memory a load takes. Each measurement runs in a child process of its own,
// so that no memory freed earlier is reused unseen. Peaks are resident
// memory (VmHWM, reset through clear_refs); what a camera holds is counted by
// wrapping the C allocator (the camera library, its decoders and libstdc++
// all allocate through it). For each case prints one JSON object a line:
//   frame     the frame's bytes, width x height x 3
//   file      the file's bytes
//   decoder   the decoder's own working memory: the floor's resident peak
//             when its file and output buffers are already in place
//   peak      the resident peak during CreateCamera above what was before,
//             the camera's mapping of the file included
//   held      what the camera holds once made, counted by the allocator
//   leaked    what is still allocated after Release
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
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

// One thread allocates while a case is measured; a plain counter suffices.
long long live = 0;

void* Counted(void* p) {
    if (p) live += static_cast<long long>(malloc_usable_size(p));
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

long long StatusKiB(const char* field) {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long long kib = -1;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, field, length) == 0) kib = std::atoll(line + length);
    std::fclose(status);
    return kib;
}

bool ResetResidentPeak() {
    FILE* refs = std::fopen("/proc/self/clear_refs", "w");
    if (!refs) return false;
    const bool ok = std::fputs("5", refs) >= 0;
    return std::fclose(refs) == 0 && ok;
}

struct Measured {
    long long peak = -1;  // resident bytes above the start; -1 when unknown
    long long output = 0, held = 0, leaked = 0;
    bool ok = false;
};

// Runs warm, then fn, in a child and returns what fn measured, with the
// resident peak of fn alone. The first run touches the code and tables a
// run needs; the heap it frees goes back to the system before fn starts.
template <class Warm, class Fn>
Measured InChild(Warm warm, Fn fn) {
    int channel[2];
    Measured m;
    if (pipe(channel) != 0) return m;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        warm();
        malloc_trim(0);
        const long long before = StatusKiB("VmRSS:");
        const bool reset = ResetResidentPeak();
        Measured r = fn();
        if (reset && before >= 0) r.peak = (StatusKiB("VmHWM:") - before) * 1024;
        const ssize_t written = write(channel[1], &r, sizeof r);
        _exit(written == sizeof r ? 0 : 1);
    }
    close(channel[1]);
    if (child > 0 && read(channel[0], &m, sizeof m) != sizeof m) m = Measured{};
    close(channel[0]);
    if (child > 0) waitpid(child, nullptr, 0);
    return m;
}

void Measure(const bench::Case& c) {
    const std::string& path = bench::SamplePath(c.format, c.width, c.height);
    const long long file = static_cast<long long>(bench::ReadWholeFile(path).size);
    const long long frame = 3LL * c.width * c.height;
    // The floor's second run reuses its file and output buffers, so its peak
    // is the decoder's own working memory; libtiff, though, maps the file
    // afresh at each open, and that mapping is the file, not working memory.
    const auto floorOnce = [&] { bench::Floor(c.format, path); };
    const Measured floor = InChild(floorOnce, [&] {
        Measured m;
        m.output = static_cast<long long>(bench::Floor(c.format, path));
        m.ok = m.output > 0;
        return m;
    });
    const auto loadOnce = [&] {
        if (TCameraAbstract* camera = CreateCamera(path.c_str())) camera->Release();
    };
    const Measured load = InChild(loadOnce, [&] {
        Measured m;
        const long long before = live;
        TCameraAbstract* camera = CreateCamera(path.c_str());
        m.ok = camera != nullptr;
        m.held = live - before;
        if (camera) camera->Release();
        m.leaked = live - before;
        return m;
    });
    std::printf("{\"name\": \"%s\", \"frame\": %lld, \"file\": %lld", c.name, frame, file);
    if (floor.ok && floor.peak >= 0)
        std::printf(", \"decoder\": %lld", std::max(0LL, floor.peak - (c.format == bench::Format::Tiff ? file : 0)));
    if (load.ok && load.peak >= 0)
        std::printf(", \"peak\": %lld, \"held\": %lld, \"leaked\": %lld", load.peak, load.held, load.leaked);
    else
        std::printf(", \"error\": \"%s\"", load.ok ? "no resident peak" : "no camera");
    std::printf("}\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (const bench::Case& c : bench::kLoadCases)
        if (argc < 2 || std::strstr(c.name, argv[1])) Measure(c);
    return 0;
}
