#include "adapted_picture.h"

#include <windows.h>

#include <cstring>

#include "formats.h"
#include "frame_size.h"
#include "pixel_rows.h"

namespace {

// Enough of a file for every sniffer; an ISO media file's brands come first.
const DWORD kHeadBytes = 4096;

class File {
public:
    explicit File(const wchar_t* name)
        : handle(CreateFileW(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    ~File() {
        if (open()) CloseHandle(handle);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool open() const { return handle != INVALID_HANDLE_VALUE; }

    // Exactly n bytes from the start; false when the file has fewer.
    bool ReadStart(uint8_t* into, size_t n) const {
        LARGE_INTEGER start = {};
        if (!SetFilePointerEx(handle, start, nullptr, FILE_BEGIN)) return false;
        while (n > 0) {
            const DWORD ask = n > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(n);
            DWORD got = 0;
            if (!ReadFile(handle, into, ask, &got, nullptr) || got == 0) return false;
            into += got;
            n -= got;
        }
        return true;
    }

    HANDLE handle;
};

// Keeps the thread's last error as GDI+'s refusal left it.
class KeepLastError {
public:
    ~KeepLastError() { SetLastError(saved); }

private:
    const DWORD saved = GetLastError();
};

// The picture over a black frame of its size, as the stand-in draws it over
// its new surface: opaque rows copied, straight alpha composited (c * a / 255
// rounded down), premultiplied colour kept as it is.
bool StoreOverBlack(const imaging::Picture& picture, FramePixels& frame) {
    const int32_t w = picture.width(), h = picture.height();
    if (w < 1 || h < 1 || !FrameSizeFits(static_cast<uint32_t>(w), static_cast<uint32_t>(h))) return false;
    const size_t rowBytes = static_cast<size_t>(w) * 3;
    auto* pixels = static_cast<uint8_t*>(CameraAlloc(rowBytes * static_cast<size_t>(h)));
    if (!pixels) return false;
    for (int32_t y = 0; y < h; ++y) {
        uint8_t* row = pixels + static_cast<size_t>(y) * rowBytes;
        switch (picture.layout()) {
        case imaging::Layout::Bgr24: std::memcpy(row, picture.row(y), rowBytes); break;
        case imaging::Layout::Bgra32: imaging::CompositeOverBlack(picture.row(y), row, static_cast<size_t>(w)); break;
        case imaging::Layout::Pbgra32:
            imaging::PackToBgr(picture.row(y), imaging::FourByteOrder::Bgrx, row, static_cast<size_t>(w));
            break;
        }
    }
    frame.width = w;
    frame.height = h;
    frame.pixels = pixels;
    return true;
}

// The whole file, once its head shows a format of the registry.
Adapted Decode(const File& file, const imaging::Format& format, size_t size, FramePixels& frame) {
    uint8_t* memory = nullptr;
    imaging::PixelBlock* keeper = imaging::NewFileBytes(size, &memory);
    if (!keeper) return Adapted::Refused;
    const imaging::ByteSpan bytes{memory, size, keeper};
    imaging::Picture picture;
    const imaging::Outcome outcome =
        file.ReadStart(memory, size) ? format.decode(bytes, picture) : imaging::Outcome::CutShort;
    imaging::LetGo(keeper);
    if (outcome == imaging::Outcome::Unsupported) return Adapted::NotAdapted;
    if (outcome != imaging::Outcome::Decoded) return Adapted::Refused;
    return StoreOverBlack(picture, frame) ? Adapted::Stored : Adapted::Refused;
}

}  // namespace

Adapted DecodeWithAdapter(const GpWChar* name, FramePixels& frame) {
    const KeepLastError lastError;
    const File file(reinterpret_cast<const wchar_t*>(name));
    LARGE_INTEGER size = {};
    if (!file.open() || !GetFileSizeEx(file.handle, &size) || size.QuadPart <= 0) return Adapted::NotAdapted;
    if (static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) return Adapted::Refused;
    const size_t whole = static_cast<size_t>(size.QuadPart);
    uint8_t head[kHeadBytes];
    const size_t headBytes = whole < kHeadBytes ? whole : kHeadBytes;
    if (!file.ReadStart(head, headBytes)) return Adapted::NotAdapted;
    const imaging::Format* format = imaging::FindFormat({head, headBytes});
    if (!format) return Adapted::NotAdapted;
    return Decode(file, *format, whole, frame);
}
