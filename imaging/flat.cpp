// The GDI+ flat functions the camera's loader calls, over the project's own
// decoders. Objects are plain C++ objects behind the opaque handles.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>
#include <memory>

#include "draw.h"
#include "file_view.h"
#include "formats.h"
#include "gdiplus_flat.h"

namespace {

using imaging::Layout;
using imaging::Picture;

const GpStatus GpInsufficientBuffer = 5;
const GpStatus GpNotInitialized = 18;

struct Image : GpBitmap {
    Picture picture;
    bool surface = false;  // made by GdipCreateBitmapFromScan0: drawable, lockable
    bool locked = false;
};

struct Graphics : GpGraphics {
    Image* target;
    GpCompositingMode mode = GpCompositingModeSourceOver;
};

Image* AsImage(GpImage* image) { return static_cast<Image*>(static_cast<GpBitmap*>(image)); }

// Start-ups are counted so that any number of loads may overlap, each
// bracketed by its own start-up and shut-down.
std::mutex startupLock;
int startups = 0;
std::atomic<bool> running{false};

// The name the loader widened byte by byte, narrowed back to those bytes;
// null when a unit cannot have come from a byte or memory is short.
std::unique_ptr<char[]> NarrowName(const GpWChar* name) {
    size_t length = 0;
    while (name[length]) {
        if (name[length] > 0xFF) return nullptr;
        ++length;
    }
    std::unique_ptr<char[]> bytes(new (std::nothrow) char[length + 1]);
    if (!bytes) return nullptr;
    for (size_t i = 0; i <= length; ++i) bytes[i] = static_cast<char>(name[i]);
    return bytes;
}

// The status GDI+ gives for each reason a file is not read or an adapter
// refuses it: the one place where a refusal becomes a status.
GpStatus StatusOf(imaging::Outcome outcome) {
    switch (outcome) {
    case imaging::Outcome::Decoded: return GpOk;
    case imaging::Outcome::OutOfMemory: return GpOutOfMemory;
    case imaging::Outcome::TooLarge: return GpValueOverflow;
    case imaging::Outcome::BadHeader:
    case imaging::Outcome::Unsupported:
    case imaging::Outcome::CutShort:
    case imaging::Outcome::Damaged: return GpUnknownImageFormat;
    }
    return GpUnknownImageFormat;
}

GpStatus StatusOf(imaging::FileStatus status) {
    switch (status) {
    case imaging::FileStatus::Read: return GpOk;
    case imaging::FileStatus::NotFound: return GpFileNotFound;
    case imaging::FileStatus::AccessDenied: return GpAccessDenied;
    case imaging::FileStatus::Unreadable: return GpWin32Error;
    case imaging::FileStatus::OutOfMemory: return GpOutOfMemory;
    }
    return GpWin32Error;
}

GpStatus Decode(const char* path, Picture& out) {
    imaging::FileView file;
    if (const imaging::FileStatus opened = file.Open(path); opened != imaging::FileStatus::Read)
        return StatusOf(opened);
    const imaging::Format* format = imaging::FindFormat(file.bytes());
    if (!format) return GpUnknownImageFormat;
    return StatusOf(format->decode(file.bytes(), out));
}

}  // namespace

extern "C" {

GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output) {
    if (!token || !input || (input->SuppressBackgroundThread && !output)) return GpInvalidParameter;
    if (input->GdiplusVersion != 1) return GpUnsupportedGdiplusVersion;
    std::lock_guard<std::mutex> hold(startupLock);
    ++startups;
    running = true;
    *token = 1;
    return GpOk;
}

void GdiplusShutdown(uintptr_t token) {
    if (token != 1) return;
    std::lock_guard<std::mutex> hold(startupLock);
    if (startups > 0 && --startups == 0) running = false;
}

GpStatus GdipCreateBitmapFromFile(const GpWChar* filename, GpBitmap** bitmap) {
    if (!filename || !bitmap) return GpInvalidParameter;
    *bitmap = nullptr;
    if (!running) return GpNotInitialized;
    const std::unique_ptr<char[]> path = NarrowName(filename);
    if (!path) return GpInvalidParameter;
    Picture picture;
    const GpStatus status = Decode(path.get(), picture);
    if (status != GpOk) return status;
    auto* image = new (std::nothrow) Image;
    if (!image) return GpOutOfMemory;
    image->picture = std::move(picture);
    *bitmap = image;
    return GpOk;
}

GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width) {
    if (!image || !width) return GpInvalidParameter;
    *width = static_cast<uint32_t>(AsImage(image)->picture.width());
    return GpOk;
}

GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height) {
    if (!image || !height) return GpInvalidParameter;
    *height = static_cast<uint32_t>(AsImage(image)->picture.height());
    return GpOk;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, GpPixelFormat* format) {
    if (!image || !format) return GpInvalidParameter;
    switch (AsImage(image)->picture.layout()) {
    case Layout::Bgr24: *format = GpPixelFormat24bppRGB; break;
    case Layout::Bgra32: *format = GpPixelFormat32bppARGB; break;
    case Layout::Pbgra32: *format = GpPixelFormat32bppPARGB; break;
    }
    return GpOk;
}

// No picture here is indexed: every palette is the empty one GDI+ gives such
// pictures.
GpStatus GdipGetImagePaletteSize(GpImage* image, int32_t* size) {
    if (!image || !size) return GpInvalidParameter;
    *size = sizeof(GpColorPalette);
    return GpOk;
}

GpStatus GdipGetImagePalette(GpImage* image, GpColorPalette* palette, int32_t size) {
    if (!image || !palette) return GpInvalidParameter;
    if (size < static_cast<int32_t>(sizeof(GpColorPalette))) return GpInsufficientBuffer;
    palette->Flags = 0;
    palette->Count = 0;
    return GpOk;
}

GpStatus GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, GpPixelFormat format,
                                   uint8_t* scan0, GpBitmap** bitmap) {
    if (!bitmap) return GpInvalidParameter;
    *bitmap = nullptr;
    if (!running) return GpNotInitialized;
    if (width < 1 || height < 1) return GpInvalidParameter;
    // Surfaces over the caller's memory are not needed by the loader.
    if (stride != 0 || scan0 || format != GpPixelFormat24bppRGB) return GpNotImplemented;
    auto* image = new (std::nothrow) Image;
    if (!image) return GpOutOfMemory;
    // The lock record's stride is a signed 32-bit number.
    if (imaging::PaddedStride(width, 3) > INT32_MAX) {
        delete image;
        return GpValueOverflow;
    }
    // A new surface is black, as GDI+'s are: what transparent pictures drawn
    // over it show (draw.h). Its pixels are allocated when something needs
    // them: a picture drawn over it whole is shown instead, and no memory is
    // cleared for nothing.
    if (!image->picture.DefineBlank(width, height, Layout::Bgr24)) {
        delete image;
        return GpOutOfMemory;
    }
    image->surface = true;
    *bitmap = image;
    return GpOk;
}

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!image || !graphics) return GpInvalidParameter;
    *graphics = nullptr;
    Image* target = AsImage(image);
    if (!target->surface) return GpNotImplemented;
    if (target->locked) return GpWrongState;
    auto* context = new (std::nothrow) Graphics;
    if (!context) return GpOutOfMemory;
    context->target = target;
    *graphics = context;
    return GpOk;
}

GpStatus GdipSetCompositingMode(GpGraphics* graphics, GpCompositingMode mode) {
    if (!graphics || (mode != GpCompositingModeSourceOver && mode != GpCompositingModeSourceCopy))
        return GpInvalidParameter;
    static_cast<Graphics*>(graphics)->mode = mode;
    return GpOk;
}

GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y, int32_t width,
                            int32_t height) {
    if (!graphics || !image) return GpInvalidParameter;
    const Image* source = AsImage(image);
    const Graphics* context = static_cast<Graphics*>(graphics);
    Image* target = context->target;
    if (source->locked || target->locked) return GpWrongState;
    // Drawing is pixel for pixel only; scaled or offset drawing is not needed.
    if (x != 0 || y != 0 || width != source->picture.width() || height != source->picture.height())
        return GpNotImplemented;
    const bool drawn = context->mode == GpCompositingModeSourceCopy ? imaging::DrawCopy(source->picture, target->picture)
                                                                    : imaging::DrawOver(source->picture, target->picture);
    return drawn ? GpOk : GpOutOfMemory;
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    if (!graphics) return GpInvalidParameter;
    delete static_cast<Graphics*>(graphics);
    return GpOk;
}

GpStatus GdipDisposeImage(GpImage* image) {
    if (!image) return GpInvalidParameter;
    delete AsImage(image);
    return GpOk;
}

GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, uint32_t flags, GpPixelFormat format,
                            GpBitmapData* locked) {
    if (!bitmap || !locked) return GpInvalidParameter;
    Image* image = AsImage(bitmap);
    Picture& p = image->picture;
    const GpRect all = {0, 0, p.width(), p.height()};
    const GpRect r = rect ? *rect : all;
    if (r.X < 0 || r.Y < 0 || r.Width < 1 || r.Height < 1 || r.Width > p.width() - r.X ||
        r.Height > p.height() - r.Y)
        return GpInvalidParameter;
    if (!image->surface || flags != GpImageLockModeRead || format != GpPixelFormat24bppRGB)
        return GpNotImplemented;
    if (image->locked) return GpWrongState;
    if (p.empty() && !p.OwnPixels()) return GpOutOfMemory;  // never drawn on: black
    image->locked = true;
    locked->Width = static_cast<uint32_t>(r.Width);
    locked->Height = static_cast<uint32_t>(r.Height);
    locked->Stride = static_cast<int32_t>(p.stride());
    locked->PixelFormat = format;
    locked->Scan0 = p.row(r.Y) + static_cast<size_t>(r.X) * 3;
    locked->Reserved = 0;
    return GpOk;
}

GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, GpBitmapData* locked) {
    if (!bitmap || !locked) return GpInvalidParameter;
    Image* image = AsImage(bitmap);
    if (!image->locked) return GpWrongState;
    image->locked = false;
    return GpOk;
}

void* GdipAlloc(size_t size) { return std::malloc(size); }

void GdipFree(void* ptr) { std::free(ptr); }

}  // extern "C"
