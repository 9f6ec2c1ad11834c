#include "file_camera.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "allocator.h"
#include "file_name.h"
#include "frame_size.h"
#include "gdiplus_flat.h"
#ifdef _WIN32
#include "adapted_picture.h"
#include "wic_picture.h"
#endif

TFileCamera::~TFileCamera() {
    CameraFree(pixels);
    pixels = nullptr;
}

int TFileCamera::GetBufferSize() { return GetHeight() * GetWidth() * 3; }

int TFileCamera::GetImage(void* buffer) {
    const int size = GetBufferSize();
    std::memcpy(buffer, pixels, static_cast<size_t>(size));
    return size;
}

int TFileCamera::GetWidth() { return width; }

int TFileCamera::GetHeight() { return height; }

void TFileCamera::Release() {
    this->~TFileCamera();
    CameraFree(this);
}

namespace {

// Every imaging object is held through a small wrapper from the imaging
// library's own allocator, as GDI+'s C++ classes hold theirs.
template <class Native>
struct Wrapper {
    Native* native;
};

struct DisposeImage {
    void operator()(Wrapper<GpBitmap>* w) const {
        if (w->native) GdipDisposeImage(w->native);
        GdipFree(w);
    }
};

struct DeleteGraphics {
    void operator()(Wrapper<GpGraphics>* w) const {
        if (w->native) GdipDeleteGraphics(w->native);
        GdipFree(w);
    }
};

using Image = std::unique_ptr<Wrapper<GpBitmap>, DisposeImage>;
using Graphics = std::unique_ptr<Wrapper<GpGraphics>, DeleteGraphics>;

template <class Native>
Wrapper<Native>* NewWrapper() {
    auto* w = static_cast<Wrapper<Native>*>(GdipAlloc(sizeof(Wrapper<Native>)));
    if (w) w->native = nullptr;
    return w;
}

// Started at the beginning of a load and stopped, exactly once, at its end.
class ImagingSession {
public:
    ImagingSession() {
        GdiplusStartupInput input = {1, nullptr, 0, 0};
        started = GdiplusStartup(&token, &input, nullptr) == GpOk;
    }
    ~ImagingSession() {
        if (started) GdiplusShutdown(token);
    }
    ImagingSession(const ImagingSession&) = delete;
    ImagingSession& operator=(const ImagingSession&) = delete;

    bool started;

private:
    uintptr_t token = 0;
};

// Unlocks a surface locked for reading when the load leaves its scope.
struct Unlock {
    GpBitmap* surface;
    GpBitmapData* data;
    ~Unlock() { GdipBitmapUnlockBits(surface, data); }
};

// Whether the picture has no alpha: none in its pixel format and, when it is
// indexed, none in its palette. Only such a picture may be copied onto the
// surface instead of blended over it, which gives the same pixels for a
// fraction of the time; a picture with alpha copied would keep the colour
// of its transparent parts.
GpStatus IsOpaque(GpImage* picture, bool& opaque) {
    GpPixelFormat format = 0;
    GpStatus status = GdipGetImagePixelFormat(picture, &format);
    if (status != GpOk) return status;
    opaque = (format & GpPixelFormatAlpha) == 0;
    if (!opaque || (format & GpPixelFormatIndexed) == 0) return GpOk;

    // Flags, count and up to 256 entries: every palette of an indexed format.
    uint32_t palette[2 + 256];
    int32_t size = 0;
    if ((status = GdipGetImagePaletteSize(picture, &size)) != GpOk) return status;
    opaque = false;  // blended, as before, unless the palette shows itself opaque
    if (size < 8 || static_cast<size_t>(size) > sizeof(palette)) return GpOk;
    if ((status = GdipGetImagePalette(picture, reinterpret_cast<GpColorPalette*>(palette), size)) != GpOk)
        return status;
    const uint32_t count = palette[1];
    if (count > static_cast<uint32_t>(size - 8) / 4) return GpOk;
    for (uint32_t i = 0; i < count; ++i)
        if (palette[2 + i] >> 24 != 0xFF) return GpOk;
    opaque = true;
    return GpOk;
}

}  // namespace

bool TFileCamera::LoadFromFile(const char* filename) {
    ImagingSession session;
    if (!session.started) return false;

    GpWChar* wideName = WidenFileName(filename);
    if (!wideName) return false;
    Image picture(NewWrapper<GpBitmap>());
    const GpStatus decoded = picture ? GdipCreateBitmapFromFile(wideName, &picture->native) : GpOutOfMemory;
#ifdef _WIN32
    // A format GDI+ has no decoder for: the library's own adapter, or else a
    // codec in the system. Its picture goes straight into the frame: a GDI+
    // bitmap and draw would only copy it twice more.
    if (picture && decoded != GpOk) {
        FramePixels frame;
        const Adapted adapted = DecodeWithAdapter(wideName, frame);
        const bool stored =
            adapted == Adapted::Stored || (adapted == Adapted::NotAdapted && DecodeWithWic(wideName, frame));
        CameraFree(wideName);
        if (stored) TakeFrame(frame);
        return stored;
    }
#endif
    CameraFree(wideName);
    if (decoded != GpOk) return false;

    uint32_t w = 0, h = 0;
    if (GdipGetImageWidth(picture->native, &w) != GpOk || GdipGetImageHeight(picture->native, &h) != GpOk)
        return false;
    // A frame's size is a signed 32-bit number; refuse before anything of
    // the picture's size is allocated.
    if (!FrameSizeFits(w, h)) return false;
    const auto sw = static_cast<int32_t>(w), sh = static_cast<int32_t>(h);

    Image surface(NewWrapper<GpBitmap>());
    if (!surface) return false;
    if (GdipCreateBitmapFromScan0(sw, sh, 0, GpPixelFormat24bppRGB, nullptr, &surface->native) != GpOk) return false;

    Graphics context(NewWrapper<GpGraphics>());
    if (!context) return false;
    if (GdipGetImageGraphicsContext(surface->native, &context->native) != GpOk) return false;
    bool opaque = false;
    if (IsOpaque(picture->native, opaque) != GpOk) return false;
    if (opaque && GdipSetCompositingMode(context->native, GpCompositingModeSourceCopy) != GpOk) return false;

    // The rectangle form draws pixel for pixel; the point form would scale
    // by the file's stored resolution. A draw that fails (out of memory, say)
    // leaves the surface as it was made, black, which is not the picture.
    const GpStatus drawn = GdipDrawImageRectI(context->native, picture->native, 0, 0, sw, sh);
    context.reset();
    picture.reset();
    if (drawn != GpOk) return false;

    const GpRect all = {0, 0, sw, sh};
    GpBitmapData locked = {};
    if (GdipBitmapLockBits(surface->native, &all, GpImageLockModeRead, GpPixelFormat24bppRGB, &locked) != GpOk)
        return false;
    Unlock unlock{surface->native, &locked};
    return StoreFrame(locked);
}

namespace {

// Frames from this size up are copied with streaming stores where the
// processor has them: such a frame is not read again until the first grab,
// and fetching its cache lines only to overwrite them costs more than the
// copy itself. Smaller frames stay in the cache, where an ordinary copy is
// faster (a 256 x 256 frame: 4 us against 7).
const size_t kStreamedFrame = size_t{1} << 20;

void StreamRow(uint8_t* dst, const uint8_t* src, size_t n) {
#if defined(__SSE2__)
    const size_t head = std::min(n, static_cast<size_t>(-reinterpret_cast<uintptr_t>(dst) & 15));
    std::memcpy(dst, src, head);
    size_t i = head;
    for (; i + 16 <= n; i += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + i), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    std::memcpy(dst + i, src + i, n - i);
#else
    std::memcpy(dst, src, n);
#endif
}

void CopyRow(uint8_t* dst, const uint8_t* src, size_t n) { std::memcpy(dst, src, n); }

}  // namespace

bool TFileCamera::StoreFrame(const GpBitmapData& locked) {
    if (locked.Width < 1 || locked.Height < 1 || !FrameSizeFits(locked.Width, locked.Height)) return false;
    const auto w = static_cast<int32_t>(locked.Width), h = static_cast<int32_t>(locked.Height);
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    auto* frame = static_cast<uint8_t*>(CameraAlloc(rowBytes * static_cast<size_t>(h)));
    if (!frame) return false;
    // Rows go top first whichever way the surface lies in memory (a negative
    // stride is bottom-up); the surface's row padding stays behind.
    const auto* top = static_cast<const uint8_t*>(locked.Scan0);
    const auto copy = rowBytes * static_cast<size_t>(h) >= kStreamedFrame ? StreamRow : CopyRow;
    for (int32_t y = 0; y < h; ++y)
        copy(frame + static_cast<size_t>(y) * rowBytes, top + static_cast<ptrdiff_t>(y) * locked.Stride, rowBytes);
#if defined(__SSE2__)
    _mm_sfence();  // streamed rows are in memory before the frame is handed out
#endif
    width = w;
    height = h;
    pixels = frame;
    return true;
}

#ifdef _WIN32
void TFileCamera::TakeFrame(FramePixels& frame) {
    width = frame.width;
    height = frame.height;
    pixels = frame.pixels;
    frame.pixels = nullptr;
}
#endif

extern "C" TCameraAbstract* FILECAMERA_CDECL CreateCamera(const char* filename) {
    void* memory = CameraAlloc(sizeof(TFileCamera));
    if (!memory) return nullptr;
    auto* camera = new (memory) TFileCamera();
    if (camera->LoadFromFile(filename)) return camera;
    camera->Release();
    return nullptr;
}
