#include "picture.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

#include "byte_reader.h"
#include "size_limit.h"

namespace imaging {

// Pixel memory and the pictures that show it. Kept apart from the pixels, so
// that memory nobody writes is never touched.
struct PixelBlock {
    std::atomic<unsigned> users;
    uint8_t* memory;
    size_t length;
    void* mapping;  // the mapping memory lies in, or null for memory from the heap
    size_t mappingLength;
    bool writable;  // false for a file's bytes
};

namespace {

const size_t kHugePage = size_t{2} << 20;

size_t RoundUp(size_t n, size_t to) { return (n + to - 1) & ~(to - 1); }

#ifdef _WIN32
// On Windows, pages of their own, which are zero and go back to the system
// when freed.
bool MapLarge(PixelBlock& block) {
    void* start = VirtualAlloc(nullptr, block.length, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!start) return false;
    block.mapping = start;
    block.mappingLength = block.length;
    block.memory = static_cast<uint8_t*>(start);
    return true;
}

void Unmap(void* mapping, size_t) { VirtualFree(mapping, 0, MEM_RELEASE); }
#else
// Large blocks get a mapping of their own, used from its first 2 MB
// boundary on, that the kernel may back with huge pages: fresh memory then
// costs a few page faults per megabyte rather than 256, which on their own
// cost more than a copy of the pixels. The slack before and after the
// boundary is never touched, so it costs address space only; trimming it
// took two more calls under the address-space lock, which loads in other
// threads then queued for. Nothing is touched here: a file may claim a size
// its data never fills. Mappings are fresh, so already zero.
bool MapLarge(PixelBlock& block) {
    const size_t length = block.length + kHugePage;
    void* start = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) return false;
    block.mapping = start;
    block.mappingLength = length;
    block.memory = reinterpret_cast<uint8_t*>(RoundUp(reinterpret_cast<uintptr_t>(start), kHugePage));
    madvise(block.memory, block.length, MADV_HUGEPAGE);  // a hint; without huge pages nothing changes
    return true;
}

void Unmap(void* mapping, size_t length) { munmap(mapping, length); }
#endif

// Memory of at least `bytes`, from a mapping of its own when large: such a
// block goes back to the system when freed, where the heap would keep it
// resident, and is not read before it is written.
PixelBlock* NewBlock(size_t bytes, bool clear, bool writable) {
    if (bytes > SIZE_MAX - 2 * kHugePage) return nullptr;  // no room to round up and align
    auto* block = new (std::nothrow) PixelBlock{{1}, nullptr, bytes, nullptr, 0, writable};
    if (!block) return nullptr;
    if (bytes >= kHugePage) {
        block->length = RoundUp(bytes, kHugePage);
        if (MapLarge(*block)) return block;
    } else {
        block->memory = static_cast<uint8_t*>(clear ? std::calloc(1, bytes) : std::malloc(bytes));
        if (block->memory) return block;
    }
    delete block;
    return nullptr;
}

void FreeMemory(const PixelBlock& block) {
    if (block.mapping)
        Unmap(block.mapping, block.mappingLength);
    else
        std::free(block.memory);
}

}  // namespace

PixelBlock* KeepFileBytes(uint8_t* memory, size_t length, bool mapped) {
    auto* block = new (std::nothrow) PixelBlock{{1}, memory, length, mapped ? memory : nullptr, length, false};
    if (!block) {
        if (mapped)
            Unmap(memory, length);
        else
            std::free(memory);
    }
    return block;
}

PixelBlock* NewFileBytes(size_t length, uint8_t** memory) {
    PixelBlock* block = NewBlock(length, false, false);
    *memory = block ? block->memory : nullptr;
    return block;
}

void LetGo(PixelBlock* block) {
    if (!block || block->users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    FreeMemory(*block);
    delete block;
}

size_t PaddedStride(int64_t width, unsigned bytesPerPixel) {
    if (!PictureSizeAllowed(width, 1)) return 0;
    const uint64_t bytes = static_cast<uint64_t>(width) * bytesPerPixel;
    return static_cast<size_t>((bytes + 3) & ~uint64_t{3});
}

Picture::~Picture() { Release(); }

Picture::Picture(Picture&& other) noexcept { *this = std::move(other); }

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this != &other) {
        Release();
        width_ = other.width_;
        height_ = other.height_;
        layout_ = other.layout_;
        stride_ = other.stride_;
        block_ = std::exchange(other.block_, nullptr);
        pixels_ = std::exchange(other.pixels_, nullptr);
    }
    return *this;
}

void Picture::Release() {
    pixels_ = nullptr;
    LetGo(std::exchange(block_, nullptr));
}

// Checks a size against the stand-in's limit and records it.
bool Picture::SetSize(int64_t width, int64_t height, Layout layout) {
    if (!PictureSizeAllowed(width, height)) return false;
    const size_t stride = PaddedStride(width, BytesPerPixel(layout));
    if (static_cast<uint64_t>(stride) * static_cast<uint64_t>(height) > SIZE_MAX - 2 * kHugePage) return false;
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    layout_ = layout;
    stride_ = static_cast<ptrdiff_t>(stride);
    return true;
}

bool Picture::Allocate(int64_t width, int64_t height, Layout layout, bool clear) {
    Picture sized;
    if (!sized.SetSize(width, height, layout)) return false;
    PixelBlock* block = NewBlock(static_cast<size_t>(sized.stride_) * static_cast<size_t>(sized.height_), clear, true);
    if (!block) return false;
    sized.block_ = block;
    sized.pixels_ = block->memory;
    *this = std::move(sized);
    return true;
}

bool Picture::DefineBlank(int64_t width, int64_t height, Layout layout) {
    Picture sized;
    if (!sized.SetSize(width, height, layout)) return false;
    *this = std::move(sized);
    return true;
}

bool Picture::ShowRows(const ByteSpan& bytes, const uint8_t* top, ptrdiff_t stride, int64_t width, int64_t height,
                       Layout layout) {
    Picture shown;
    if (!bytes.keeper || !shown.SetSize(width, height, layout)) return false;
    const auto rowBytes = static_cast<size_t>(width) * BytesPerPixel(layout);
    const auto span = static_cast<size_t>(stride < 0 ? -stride : stride);
    if (span < rowBytes || (height > 1 && span > bytes.size / static_cast<uint64_t>(height - 1))) return false;
    // Every row within the file, checked as offsets into it.
    const uintptr_t start = reinterpret_cast<uintptr_t>(bytes.data), at = reinterpret_cast<uintptr_t>(top);
    if (at < start || at - start > bytes.size) return false;
    const uint64_t topAt = at - start;
    const uint64_t reach = static_cast<uint64_t>(span) * static_cast<uint64_t>(height - 1);
    if (stride < 0 && reach > topAt) return false;
    if ((stride < 0 ? topAt : topAt + reach) + rowBytes > bytes.size) return false;
    bytes.keeper->users.fetch_add(1, std::memory_order_relaxed);
    shown.block_ = bytes.keeper;
    shown.pixels_ = const_cast<uint8_t*>(top);  // read only: the block is not writable
    shown.stride_ = stride;
    *this = std::move(shown);
    return true;
}

void Picture::Share(const Picture& source) {
    if (source.block_ == block_) return;
    if (source.block_) source.block_->users.fetch_add(1, std::memory_order_relaxed);
    Release();
    block_ = source.block_;
    pixels_ = source.pixels_;
    width_ = source.width_;
    height_ = source.height_;
    layout_ = source.layout_;
    stride_ = source.stride_;
}

bool Picture::OwnPixels() {
    const bool blank = block_ == nullptr;
    if (!blank && block_->writable && block_->users.load(std::memory_order_acquire) == 1) return true;
    if (blank && stride_ == 0) return false;  // no size either
    const size_t stride = PaddedStride(width_, BytesPerPixel(layout_));
    PixelBlock* own = NewBlock(stride * static_cast<size_t>(height_), blank, true);
    if (!own) return false;
    // Row by row: shown rows may run upwards, and a file's last row may end
    // without its padding.
    const size_t rowBytes = static_cast<size_t>(width_) * BytesPerPixel(layout_);
    if (!blank)
        for (int32_t y = 0; y < height_; ++y) std::memcpy(own->memory + y * stride, row(y), rowBytes);
    Release();
    block_ = own;
    pixels_ = own->memory;
    stride_ = static_cast<ptrdiff_t>(stride);
    return true;
}

}  // namespace imaging
