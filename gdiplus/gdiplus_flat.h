// The few GDI+ flat functions and records the loader uses, declared from
// their documented signatures. On Windows they resolve against the system's
// gdiplus.dll; elsewhere the project's imaging library implements them. It
// lies apart from both, so that the loader (src/) and the stand-in
// (imaging/) each include it without reaching into the other.
#ifndef FILECAMERA_GDIPLUS_FLAT_H
#define FILECAMERA_GDIPLUS_FLAT_H

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define GDIP_CALL __stdcall
#else
#define GDIP_CALL
#endif

// Opaque handles. A bitmap is an image, as in GDI+.
struct GpImage {};
struct GpBitmap : GpImage {};
struct GpGraphics {};

extern "C" {

typedef int GpStatus;
enum : GpStatus {
    GpOk = 0,
    GpGenericError = 1,
    GpInvalidParameter = 2,
    GpOutOfMemory = 3,
    GpObjectBusy = 4,
    GpNotImplemented = 6,
    GpWin32Error = 7,
    GpWrongState = 8,
    GpFileNotFound = 10,
    GpValueOverflow = 11,
    GpAccessDenied = 12,
    GpUnknownImageFormat = 13,
    GpUnsupportedGdiplusVersion = 17,
};

typedef int32_t GpPixelFormat;
const GpPixelFormat GpPixelFormat24bppRGB = 0x00021808;
const GpPixelFormat GpPixelFormat32bppARGB = 0x0026200A;
const GpPixelFormat GpPixelFormat32bppPARGB = 0x000E200B;
// Flags within a pixel format's value.
const GpPixelFormat GpPixelFormatIndexed = 0x00010000;
const GpPixelFormat GpPixelFormatAlpha = 0x00040000;
const uint32_t GpImageLockModeRead = 1;

// 16-bit file name units, as GDI+ takes them on every platform.
typedef char16_t GpWChar;

typedef int32_t GpCompositingMode;
const GpCompositingMode GpCompositingModeSourceOver = 0;
const GpCompositingMode GpCompositingModeSourceCopy = 1;

// A palette of Count entries, each 0xAARRGGBB; Entries runs on past its one
// declared entry.
struct GpColorPalette {
    uint32_t Flags;
    uint32_t Count;
    uint32_t Entries[1];
};

struct GdiplusStartupInput {
    uint32_t GdiplusVersion;
    void* DebugEventCallback;
    int32_t SuppressBackgroundThread;  // BOOL
    int32_t SuppressExternalCodecs;    // BOOL
};

struct GpRect {
    int32_t X, Y, Width, Height;
};

struct GpBitmapData {
    uint32_t Width;
    uint32_t Height;
    int32_t Stride;
    GpPixelFormat PixelFormat;
    void* Scan0;
    uintptr_t Reserved;
};

GpStatus GDIP_CALL GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output);
void GDIP_CALL GdiplusShutdown(uintptr_t token);

GpStatus GDIP_CALL GdipCreateBitmapFromFile(const GpWChar* filename, GpBitmap** bitmap);
GpStatus GDIP_CALL GdipGetImageWidth(GpImage* image, uint32_t* width);
GpStatus GDIP_CALL GdipGetImageHeight(GpImage* image, uint32_t* height);
GpStatus GDIP_CALL GdipGetImagePixelFormat(GpImage* image, GpPixelFormat* format);
GpStatus GDIP_CALL GdipGetImagePaletteSize(GpImage* image, int32_t* size);
GpStatus GDIP_CALL GdipGetImagePalette(GpImage* image, GpColorPalette* palette, int32_t size);
GpStatus GDIP_CALL GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, GpPixelFormat format,
                                             uint8_t* scan0, GpBitmap** bitmap);
GpStatus GDIP_CALL GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GDIP_CALL GdipSetCompositingMode(GpGraphics* graphics, GpCompositingMode mode);
GpStatus GDIP_CALL GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, int32_t x, int32_t y, int32_t width,
                                      int32_t height);
GpStatus GDIP_CALL GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GDIP_CALL GdipDisposeImage(GpImage* image);
GpStatus GDIP_CALL GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, uint32_t flags, GpPixelFormat format,
                                      GpBitmapData* locked);
GpStatus GDIP_CALL GdipBitmapUnlockBits(GpBitmap* bitmap, GpBitmapData* locked);

void* GDIP_CALL GdipAlloc(size_t size);
void GDIP_CALL GdipFree(void* ptr);

}  // extern "C"

#endif
