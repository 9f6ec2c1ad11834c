#include "wic_picture.h"

#include <windows.h>
#include <wincodec.h>

#include <cstring>

#include "allocator.h"
#include "frame_size.h"
#include "pixel_rows.h"
#include "wic_factory.h"

namespace {

// The first bytes GDI+ knows its own formats by, taken short where GDI+
// might still claim a file, so that a damaged one of them is not handed on.
struct Signature {
    size_t offset;
    const char* bytes;
    size_t length;
};

const Signature kGdiplusFormats[] = {
    {0, "BM", 2},                // BMP
    {0, "\x89PNG", 4},           // PNG
    {0, "\xFF\xD8", 2},          // JPEG
    {0, "GIF8", 4},              // GIF
    {0, "II*\0", 4},             // TIFF, little-endian
    {0, "MM\0*", 4},             // TIFF, big-endian
    {0, "\0\0\1\0", 4},          // ICO
    {40, " EMF", 4},             // EMF: the header record's signature
    {0, "\xD7\xCD\xC6\x9A", 4},  // WMF with a placeable header
    {0, "\1\0\x09\0", 4},        // WMF in memory or on disk, bare
    {0, "\2\0\x09\0", 4},
};
const size_t kHeadBytes = 44;

bool StartsAsGdiplusFormat(const uint8_t (&head)[kHeadBytes]) {
    for (const Signature& s : kGdiplusFormats)
        if (std::memcmp(head + s.offset, s.bytes, s.length) == 0) return true;
    return false;
}

// Whether the file opens and starts as none of GDI+'s formats. A file
// shorter than the signatures reads as zeros after its end, so one that is
// the start of a signature counts as that format, cut short.
bool NotGdiplusFormat(const wchar_t* name) {
    const HANDLE file = CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    uint8_t head[kHeadBytes] = {};
    DWORD n = 0;
    ReadFile(file, head, sizeof head, &n, nullptr);
    CloseHandle(file);
    return !StartsAsGdiplusFormat(head);
}

// COM for the length of one load. A thread that already has a
// single-threaded apartment keeps it and the load runs in it; otherwise the
// load holds one reference to the multithreaded apartment and gives it back.
// Where COM cannot start at all, creating the factory fails.
class ComSession {
public:
    ComSession() : owned(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}  // S_OK or S_FALSE
    ~ComSession() {
        if (owned) CoUninitialize();
    }
    ComSession(const ComSession&) = delete;
    ComSession& operator=(const ComSession&) = delete;

private:
    const bool owned;
};

// Leaves the thread's last error as GDI+'s refusal left it, whatever the
// codecs are asked: a host may read it after a null (a sharing violation
// while the file is being replaced, say).
class KeepLastError {
public:
    ~KeepLastError() { SetLastError(saved); }

private:
    const DWORD saved = GetLastError();
};

// One interface pointer, released when it leaves scope.
template <class Interface>
class Held {
public:
    Held() = default;
    ~Held() {
        if (p) p->Release();
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    Interface** out() { return &p; }
    Interface* get() const { return p; }
    Interface* operator->() const { return p; }

private:
    Interface* p = nullptr;
};

// A call that made an object: it succeeded and really gave one.
template <class Interface>
bool Made(HRESULT hr, const Held<Interface>& held) {
    return SUCCEEDED(hr) && held.get();
}

// Pixel formats that carry no alpha: their pictures are converted straight
// into the frame. Any other, an indexed one included, is converted with its
// alpha and composited; an opaque picture comes out the same either way.
const WICPixelFormatGUID* const kOpaqueFormats[] = {
    &GUID_WICPixelFormatBlackWhite,  &GUID_WICPixelFormat2bppGray,    &GUID_WICPixelFormat4bppGray,
    &GUID_WICPixelFormat8bppGray,    &GUID_WICPixelFormat16bppBGR555, &GUID_WICPixelFormat16bppBGR565,
    &GUID_WICPixelFormat24bppBGR,    &GUID_WICPixelFormat24bppRGB,    &GUID_WICPixelFormat32bppBGR,
};

bool IsOpaqueFormat(const WICPixelFormatGUID& format) {
    for (const WICPixelFormatGUID* opaque : kOpaqueFormats)
        if (IsEqualGUID(format, *opaque)) return true;
    return false;
}

// Converted 32-bit B, G, R, A rows composited over black into the frame, the
// stand-in's row code doing what its draw does over a new surface.
bool CompositeIntoFrame(IWICBitmapSource* converted, uint32_t w, uint32_t h, uint8_t* frame) {
    // Under 4/3 of a frame, which fits the unsigned 32-bit size WIC takes.
    const uint64_t stride = uint64_t{w} * 4, bytes = stride * h;
    auto* pixels = static_cast<uint8_t*>(CameraAlloc(static_cast<size_t>(bytes)));
    if (!pixels) return false;
    const bool copied =
        SUCCEEDED(converted->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(bytes), pixels));
    if (copied)
        for (uint32_t y = 0; y < h; ++y)
            imaging::CompositeOverBlack(pixels + y * stride, frame + size_t{y} * w * 3, w);
    CameraFree(pixels);
    return copied;
}

// The first frame through the format converter: 24-bit B, G, R straight into
// the frame when the picture has no alpha, else 32-bit B, G, R, A composited
// over black. No GDI+ bitmap or draw, which add nothing to a picture GDI+
// did not decode.
bool DecodeFirstFrame(IWICImagingFactory* factory, const wchar_t* name, FramePixels& out) {
    Held<IWICBitmapDecoder> decoder;
    if (!Made(factory->CreateDecoderFromFilename(name, nullptr, GENERIC_READ, WICDecodeMetadataCacheOnDemand,
                                                 decoder.out()),
              decoder))
        return false;
    Held<IWICBitmapFrameDecode> frame;
    if (!Made(decoder->GetFrame(0, frame.out()), frame)) return false;
    WICPixelFormatGUID format;
    if (FAILED(frame->GetPixelFormat(&format))) return false;
    const bool opaque = IsOpaqueFormat(format);
    Held<IWICFormatConverter> converter;
    if (!Made(factory->CreateFormatConverter(converter.out()), converter)) return false;
    if (FAILED(converter->Initialize(frame.get(), opaque ? GUID_WICPixelFormat24bppBGR : GUID_WICPixelFormat32bppBGRA,
                                     WICBitmapDitherTypeNone, nullptr, 0.0, WICBitmapPaletteTypeCustom)))
        return false;

    UINT w = 0, h = 0;
    if (FAILED(converter->GetSize(&w, &h)) || w < 1 || h < 1 || !FrameSizeFits(w, h)) return false;
    const uint64_t rowBytes = uint64_t{w} * 3, bytes = rowBytes * h;
    auto* pixels = static_cast<uint8_t*>(CameraAlloc(static_cast<size_t>(bytes)));
    if (!pixels) return false;
    const bool stored =
        opaque ? SUCCEEDED(converter->CopyPixels(nullptr, static_cast<UINT>(rowBytes), static_cast<UINT>(bytes), pixels))
               : CompositeIntoFrame(converter.get(), w, h, pixels);
    if (!stored) {
        CameraFree(pixels);
        return false;
    }
    out.width = static_cast<int32_t>(w);
    out.height = static_cast<int32_t>(h);
    out.pixels = pixels;
    return true;
}

}  // namespace

bool DecodeWithWic(const GpWChar* name, FramePixels& frame) {
    const KeepLastError lastError;
    const auto* wide = reinterpret_cast<const wchar_t*>(name);
    if (!NotGdiplusFormat(wide)) return false;
    const ComSession com;
    // Every interface goes before the session ends.
    Held<IWICImagingFactory> factory;
    if (!Made(NewImagingFactory(factory.out()), factory)) return false;
    return DecodeFirstFrame(factory.get(), wide, frame);
}
