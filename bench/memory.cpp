// Memory a load takes. Each measurement runs in a child process of its own,
// so that no memory freed earlier is reused unseen. Peaks are resident
// memory, read exactly (/proc/self/statm) just before every release of
// memory: the program wraps the C allocator (the camera library, its
// decoders and libstdc++ all allocate through it) and munmap. The kernel's
// own high-water mark is no use here: it is taken from counters that lag by
// up to 31 pages each, more than half of a 256 x 256 frame. What a camera
// holds is counted through the same wrappers. For each case prints one JSON
// object a line:
//   frame     the frame's bytes, width x height x 3
//   file      the file's bytes
//   decoder   the decoder's own working memory: the floor's resident peak
//             when its file and output buffers are already in place
//   peak      the resident peak during CreateCamera above what was before,
//             the file's bytes, read into memory, included
//   held      what the camera holds once made, counted by the allocator
//   leaked    what is still allocated after Release
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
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

// One thread allocates while a case is measured; plain counters suffice.
long long live = 0;
bool watching = false;
long long highest = -1;  // the highest resident size seen while watching

// The resident size now, exact, without allocating: this runs inside free.
long long ResidentBytes() {
    const int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[128];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = 0;
    char* end = nullptr;
    std::strtoull(text, &end, 10);  // the size of the address space
    const unsigned long long pages = std::strtoull(end, nullptr, 10);
    return static_cast<long long>(pages) * sysconf(_SC_PAGESIZE);
}

// Resident memory falls only when something is released, so its highest
// point is seen just before some release, or at the end.
void NoteResident() {
    if (!watching) return;
    const int saved = errno;  // free and munmap callers may look at errno after them
    highest = std::max(highest, ResidentBytes());
    errno = saved;
}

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
    NoteResident();
    const long long before = ptr ? static_cast<long long>(malloc_usable_size(ptr)) : 0;
    void* moved = __libc_realloc(ptr, size);
    if (moved || size == 0) {
        live -= before;
        Counted(moved);
    }
    return moved;
}

void free(void* ptr) {
    NoteResident();
    Uncount(ptr);
    __libc_free(ptr);
}

void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }

// Declared visible by hand: unlike malloc and free it is no compiler
// built-in, so the hidden default would keep it from the libraries.
__attribute__((visibility("default"))) int munmap(void* start, size_t length) noexcept {
    NoteResident();
    return static_cast<int>(syscall(SYS_munmap, start, length));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    void* p = memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

}  // extern "C"

namespace {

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
        // A child faults its parent's code in afresh, page group by page
        // group; the readings' own code must be in before the first one.
        watching = true;
        NoteResident();
        highest = -1;
        const long long before = ResidentBytes();
        Measured r = fn();
        NoteResident();
        watching = false;
        if (before >= 0 && highest >= 0) r.peak = highest - before;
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
