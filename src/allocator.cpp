#include "allocator.h"

#include <cstdlib>

#ifdef _WIN32

void* CameraAlloc(size_t size) { return std::malloc(size); }

void CameraFree(void* ptr) { std::free(ptr); }

#else

#include <cstdint>

#include <sys/mman.h>

// glibc maps every block from 32 MiB up afresh in 4 KiB pages, so such a
// frame cost a page fault per 4 KiB at every load (12,000 for 4096 x 4096).
// A mapping of its own on a 2 MiB boundary may take huge pages, and is
// populated in one call: the loader writes the whole frame at once anyway.
// Every block starts after a header that says how it was made, so that
// CameraFree, which is given no size, knows how to give it back.
namespace {

struct Header {
    void* mapping;  // null for a block from the heap
    size_t length;  // of the mapping
};

const size_t kHeader = 16;
static_assert(sizeof(Header) <= kHeader, "a header keeps the block 16-byte aligned");
const size_t kLargeFrame = size_t{32} << 20;
const size_t kHugePage = size_t{2} << 20;

void* FromHeap(size_t size) {
    if (size > SIZE_MAX - kHeader) return nullptr;
    auto* start = static_cast<uint8_t*>(std::malloc(size + kHeader));
    if (!start) return nullptr;
    *reinterpret_cast<Header*>(start) = {nullptr, 0};
    return start + kHeader;
}

void* Mapped(size_t size) {
    if (size > SIZE_MAX - kHugePage) return nullptr;
    const size_t length = size + kHugePage;  // room for the header before a 2 MiB boundary
    void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) return nullptr;
    const uintptr_t base = reinterpret_cast<uintptr_t>(mapping);
    auto* block = reinterpret_cast<uint8_t*>((base + kHeader + kHugePage - 1) & ~(kHugePage - 1));
    madvise(block, size, MADV_HUGEPAGE);  // hints: without them the block is still fresh zeroed memory
#ifdef MADV_POPULATE_WRITE
    madvise(block, size, MADV_POPULATE_WRITE);
#endif
    *reinterpret_cast<Header*>(block - kHeader) = {mapping, length};
    return block;
}

}  // namespace

void* CameraAlloc(size_t size) { return size >= kLargeFrame ? Mapped(size) : FromHeap(size); }

void CameraFree(void* ptr) {
    if (!ptr) return;
    auto* block = static_cast<uint8_t*>(ptr);
    const Header header = *reinterpret_cast<const Header*>(block - kHeader);
    if (header.mapping)
        munmap(header.mapping, header.length);
    else
        std::free(block - kHeader);
}

#endif
