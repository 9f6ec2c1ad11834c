#ifndef IMAGING_PICTURE_H
#define IMAGING_PICTURE_H

#include <cstddef>
#include <cstdint>

namespace imaging {

// How a picture's pixels lie in memory. Opaque pictures stay 24-bit so that
// drawing them is a row copy; only pictures with alpha carry a fourth byte.
enum class Layout : uint8_t {
    Bgr24,    // B, G, R
    Bgra32,   // B, G, R, A; colour not multiplied by alpha
    Pbgra32,  // B, G, R, A; colour already multiplied by alpha
};

inline unsigned BytesPerPixel(Layout layout) { return layout == Layout::Bgr24 ? 3 : 4; }

struct PixelBlock;
struct ByteSpan;

// Takes over a file's bytes so that pictures may show them in place (see
// ShowRows): mapped memory is unmapped, other memory freed, when the last
// user lets go. Nobody writes such memory; a picture copies it first. Null,
// with the memory released, when memory is short.
PixelBlock* KeepFileBytes(uint8_t* memory, size_t length, bool mapped);
// Memory for a file's bytes, kept as above once they are read into *memory
// (which nobody writes after that): large files get a mapping of their own,
// as large pictures do, so that their memory goes back to the system when
// the last user lets go instead of staying resident in the heap while the
// picture is drawn. Null when memory is short.
PixelBlock* NewFileBytes(size_t length, uint8_t** memory);
void LetGo(PixelBlock* block);

// A decoded picture or a drawing surface: rows top first, each padded to a
// multiple of 4 bytes, running down in memory or, for rows shown in place
// from a bottom-up file, up. Only a row's pixels may be read: a file's last
// row may lack its padding. Pictures may show the same pixel memory (see
// Share); it goes when the last of them does.
class Picture {
public:
    Picture() = default;
    ~Picture();
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Allocates width x height pixels of the given layout, cleared to zero
    // (black, or fully transparent) when asked. Refuses, allocating nothing,
    // any size that size_limit.h does not allow.
    bool Allocate(int64_t width, int64_t height, Layout layout, bool clear);
    // Sets the size and layout but allocates nothing: the picture is blank,
    // black (or fully transparent), until OwnPixels gives it cleared memory or
    // Share shows another picture's pixels. A surface that a picture is drawn
    // over whole thus never allocates or clears memory of its own.
    bool DefineBlank(int64_t width, int64_t height, Layout layout);
    // Shows rows of a kept file (bytes.keeper) in place: top is the first
    // row, stride the distance to the next, negative for bottom-up rows.
    // false, changing nothing, when the file is not kept or the rows do not
    // lie within it.
    bool ShowRows(const ByteSpan& bytes, const uint8_t* top, ptrdiff_t stride, int64_t width, int64_t height,
                  Layout layout);

    // Shows source's pixels in place of its own, so that drawing a picture
    // whole is not a copy. Rows written through row() must be this picture's
    // alone: call OwnPixels first on a picture that may share them.
    void Share(const Picture& source);
    // Makes the pixels this picture's own to write: cleared memory for a
    // blank picture, a copy of shared ones. false when memory is short,
    // leaving the picture as it was.
    bool OwnPixels();

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    Layout layout() const { return layout_; }
    ptrdiff_t stride() const { return stride_; }
    uint8_t* row(int32_t y) { return pixels_ + y * stride_; }
    const uint8_t* row(int32_t y) const { return pixels_ + y * stride_; }
    bool empty() const { return pixels_ == nullptr; }  // also while blank

private:
    void Release();
    bool SetSize(int64_t width, int64_t height, Layout layout);

    int32_t width_ = 0;
    int32_t height_ = 0;
    Layout layout_ = Layout::Bgr24;
    ptrdiff_t stride_ = 0;
    PixelBlock* block_ = nullptr;
    uint8_t* pixels_ = nullptr;
};

// Rows of width x bytesPerPixel bytes padded to 4, or 0 when no picture that
// wide is allowed (size_limit.h). Checked in 64 bits.
size_t PaddedStride(int64_t width, unsigned bytesPerPixel);

}  // namespace imaging

#endif
