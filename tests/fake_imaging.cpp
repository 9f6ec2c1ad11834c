#include "fake_imaging.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "allocator.h"
#include "gdiplus_flat.h"

namespace fake {

namespace {

Plan plan;
Counts counts;
int gdipAllocCalls = 0;
int cameraAllocCalls = 0;
const uint8_t kPadding = 0xEE;

// What the call reports: the plan's error for the call it names.
GpStatus Status(Call call, GpStatus error) { return plan.fail == call ? error : GpOk; }

struct FakeImage : GpBitmap {
    bool surface;
    uint32_t width, height;
    int32_t stride;
    uint8_t* memory;  // the whole block, padding included
    uint8_t* top;     // the top row's first byte
};

struct FakeGraphics : GpGraphics {
    FakeImage* target;
};

FakeImage* NewImage(bool surface, uint32_t width, uint32_t height) {
    auto* image = new FakeImage{};
    image->surface = surface;
    image->width = width;
    image->height = height;
    ++counts.images;
    if (!surface) return image;
    ++counts.surfacesMade;
    const int32_t rowBytes = int32_t(width * 3 + 8);  // longer than a frame row
    image->memory = static_cast<uint8_t*>(std::malloc(size_t(rowBytes) * height));
    std::memset(image->memory, kPadding, size_t(rowBytes) * height);
    if (plan.rows == Rows::BottomUp) {
        image->stride = -rowBytes;
        image->top = image->memory + size_t(rowBytes) * (height - 1);
    } else {
        image->stride = rowBytes;
        image->top = image->memory;
    }
    return image;
}

}  // namespace

void Reset(const Plan& p) {
    plan = p;
    counts = Counts{};
    gdipAllocCalls = cameraAllocCalls = 0;
}

const Counts& Seen() { return counts; }

uint8_t Channel(uint32_t x, uint32_t y, int channel) { return uint8_t(x * 16 + y * 3 + channel * 85); }

}  // namespace fake

using namespace fake;

void* CameraAlloc(size_t size) {
    if (++cameraAllocCalls == plan.failCameraAlloc) return nullptr;
    ++counts.cameraBlocks;
    return std::malloc(size);
}

void CameraFree(void* ptr) {
    if (!ptr) return;
    --counts.cameraBlocks;
    std::free(ptr);
}

extern "C" {

GpStatus GDIP_CALL GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output) {
    if (plan.failStartup || !input || input->GdiplusVersion != 1 || input->DebugEventCallback ||
        input->SuppressBackgroundThread || input->SuppressExternalCodecs || output)
        return GpGenericError;
    ++counts.startups;
    *token = 0x1234;
    return GpOk;
}

void GDIP_CALL GdiplusShutdown(uintptr_t token) {
    if (token == 0x1234) ++counts.shutdowns;
}

GpStatus GDIP_CALL GdipCreateBitmapFromFile(const GpWChar* filename, GpBitmap** bitmap) {
    counts.decodedName = filename;
    *bitmap = NewImage(false, plan.width, plan.height);
    return Status(Call::Decode, GpUnknownImageFormat);
}

GpStatus GDIP_CALL GdipGetImageWidth(GpImage* image, uint32_t* width) {
    if (!image) return GpInvalidParameter;
    *width = static_cast<FakeImage*>(image)->width;
    return Status(Call::Width, GpObjectBusy);
}

GpStatus GDIP_CALL GdipGetImageHeight(GpImage* image, uint32_t* height) {
    if (!image) return GpInvalidParameter;
    *height = static_cast<FakeImage*>(image)->height;
    return Status(Call::Height, GpObjectBusy);
}

GpStatus GDIP_CALL GdipGetImagePixelFormat(GpImage* image, GpPixelFormat* format) {
    if (!image || !format) return GpInvalidParameter;
    *format = static_cast<FakeImage*>(image)->surface ? GpPixelFormat24bppRGB : plan.pixelFormat;
    return Status(Call::PixelFormat, GpOutOfMemory);
}

GpStatus GDIP_CALL GdipGetImagePaletteSize(GpImage* image, int32_t* size) {
    if (!image || !size) return GpInvalidParameter;
    const size_t entries = std::max<size_t>(plan.palette.size(), 1);
    *size = plan.paletteSize >= 0 ? plan.paletteSize : int32_t(sizeof(GpColorPalette) + (entries - 1) * 4);
    return Status(Call::PaletteSize, GpOutOfMemory);
}

// Writes as many bytes as it was told the palette has, as GDI+ does.
GpStatus GDIP_CALL GdipGetImagePalette(GpImage* image, GpColorPalette* palette, int32_t size) {
    if (!image || !palette || size < int32_t(sizeof(GpColorPalette))) return GpInvalidParameter;
    palette->Flags = 0;
    palette->Count = uint32_t(plan.palette.size());
    if (!plan.palette.empty())
        std::memcpy(palette->Entries, plan.palette.data(), std::min(size_t(size) - 8, plan.palette.size() * 4));
    return Status(Call::Palette, GpOutOfMemory);
}

GpStatus GDIP_CALL GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, GpPixelFormat format,
                                             uint8_t* scan0, GpBitmap** bitmap) {
    if (width < 1 || height < 1 || stride || scan0 || format != GpPixelFormat24bppRGB) return GpInvalidParameter;
    *bitmap = NewImage(true, uint32_t(width), uint32_t(height));
    return Status(Call::Surface, GpOutOfMemory);
}

GpStatus GDIP_CALL GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
    if (!image) return GpInvalidParameter;
    ++counts.graphics;
    *graphics = new FakeGraphics{{}, static_cast<FakeImage*>(image)};
    return Status(Call::Context, GpOutOfMemory);
}

GpStatus GDIP_CALL GdipSetCompositingMode(GpGraphics* graphics, GpCompositingMode mode) {
    if (!graphics) return GpInvalidParameter;
    counts.compositingMode = mode;
    return Status(Call::Compositing, GpObjectBusy);
}

GpStatus GDIP_CALL GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y, int32_t width,
                                      int32_t height) {
    if (!graphics || !image) return GpInvalidParameter;
    ++counts.draws;
    counts.drawX = x, counts.drawY = y, counts.drawWidth = width, counts.drawHeight = height;
    // A failed draw leaves the surface as it was made, as GDI+'s does.
    if (plan.fail == Call::Draw) return GpOutOfMemory;
    FakeImage* target = static_cast<FakeGraphics*>(graphics)->target;
    for (uint32_t row = 0; row < target->height; ++row)
        for (uint32_t col = 0; col < target->width; ++col)
            for (int c = 0; c < 3; ++c) target->top[ptrdiff_t(row) * target->stride + col * 3 + c] = Channel(col, row, c);
    return GpOk;
}

GpStatus GDIP_CALL GdipDeleteGraphics(GpGraphics* graphics) {
    if (!graphics) return GpInvalidParameter;
    --counts.graphics;
    delete static_cast<FakeGraphics*>(graphics);
    return GpOk;
}

GpStatus GDIP_CALL GdipDisposeImage(GpImage* image) {
    if (!image) return GpInvalidParameter;
    auto* fake = static_cast<FakeImage*>(image);
    --counts.images;
    std::free(fake->memory);
    delete fake;
    return GpOk;
}

GpStatus GDIP_CALL GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, uint32_t flags, GpPixelFormat format,
                                      GpBitmapData* locked) {
    auto* image = static_cast<FakeImage*>(bitmap);
    if (plan.fail == Call::Lock || !image || !image->surface || flags != GpImageLockModeRead ||
        format != GpPixelFormat24bppRGB || rect->X || rect->Y || uint32_t(rect->Width) != image->width ||
        uint32_t(rect->Height) != image->height)
        return GpInvalidParameter;
    ++counts.locks;
    *locked = GpBitmapData{image->width, image->height, image->stride, format, image->top, 0};
    return GpOk;
}

GpStatus GDIP_CALL GdipBitmapUnlockBits(GpBitmap* bitmap, GpBitmapData* locked) {
    if (!bitmap || !locked) return GpInvalidParameter;
    ++counts.unlocks;
    return GpOk;
}

void* GDIP_CALL GdipAlloc(size_t size) {
    if (++gdipAllocCalls == plan.failGdipAlloc) return nullptr;
    ++counts.gdipBlocks;
    return std::malloc(size);
}

void GDIP_CALL GdipFree(void* ptr) {
    if (!ptr) return;
    --counts.gdipBlocks;
    std::free(ptr);
}

}  // extern "C"
