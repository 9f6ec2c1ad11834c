#include "picture.h"

#include <cstdlib>
#include <utility>

#include "frame_size.h"

namespace imaging {

size_t PaddedStride(int64_t width, unsigned bytesPerPixel) {
    if (width < 1 || !FrameSizeFits(static_cast<uint64_t>(width), 1)) return 0;
    const uint64_t bytes = static_cast<uint64_t>(width) * bytesPerPixel;
    return static_cast<size_t>((bytes + 3) & ~uint64_t{3});
}

Picture::~Picture() { std::free(pixels_); }

Picture::Picture(Picture&& other) noexcept { *this = std::move(other); }

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this != &other) {
        std::free(pixels_);
        width_ = other.width_;
        height_ = other.height_;
        layout_ = other.layout_;
        stride_ = other.stride_;
        pixels_ = std::exchange(other.pixels_, nullptr);
    }
    return *this;
}

bool Picture::Allocate(int64_t width, int64_t height, Layout layout, bool clear) {
    if (width < 1 || height < 1) return false;
    if (!FrameSizeFits(static_cast<uint64_t>(width), static_cast<uint64_t>(height))) return false;
    const size_t stride = PaddedStride(width, BytesPerPixel(layout));
    const uint64_t bytes = static_cast<uint64_t>(stride) * static_cast<uint64_t>(height);
    if (bytes > SIZE_MAX) return false;
    void* memory = clear ? std::calloc(1, static_cast<size_t>(bytes)) : std::malloc(static_cast<size_t>(bytes));
    if (!memory) return false;
    std::free(pixels_);
    pixels_ = static_cast<uint8_t*>(memory);
    width_ = static_cast<int32_t>(width);
    height_ = static_cast<int32_t>(height);
    layout_ = layout;
    stride_ = stride;
    return true;
}

}  // namespace imaging
