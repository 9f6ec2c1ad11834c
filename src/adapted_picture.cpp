#include "adapted_picture.h"

#include <windows.h>

#include <cstring>

#include "formats.h"
#include "heif_companion.h"
#include "picture_frame.h"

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

// The named file in the folder this code was loaded from, or null. The
// buffer comes from CameraAlloc.
wchar_t* BesideThisModule(const wchar_t* file) {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&BesideThisModule), &self))
        return nullptr;
    const size_t fileLength = wcslen(file);
    // Paths run to 32767 characters; a truncated one is not used.
    for (DWORD room = MAX_PATH; room <= 32768; room *= 2) {
        auto* path = static_cast<wchar_t*>(CameraAlloc((room + fileLength + 1) * sizeof(wchar_t)));
        if (!path) return nullptr;
        const DWORD n = GetModuleFileNameW(self, path, room);
        if (n > 0 && n < room) {
            size_t folder = n;
            while (folder > 0 && path[folder - 1] != L'\\' && path[folder - 1] != L'/') --folder;
            std::memcpy(path + folder, file, (fileLength + 1) * sizeof(wchar_t));
            return path;
        }
        CameraFree(path);
        if (n == 0) return nullptr;
    }
    return nullptr;
}

// HEIF through the companion DLL beside this one, loaded by its full path,
// never through the search path. Without it the system's codecs are asked,
// as before. Once loaded it stays, pinned: its static C++ runtime keeps
// memory of its own (the exception pool) that unloading never gives back,
// 87 KB at every load and unload.
Adapted DecodeInCompanion(const imaging::ByteSpan& bytes, FramePixels& frame) {
    wchar_t* path = BesideThisModule(FILECAMERA_HEIF_COMPANION);
    if (!path) return Adapted::NotAdapted;
    const HMODULE companion = LoadLibraryExW(path, nullptr, 0);
    HMODULE pinned = nullptr;
    const bool kept = companion && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, path, &pinned);
    CameraFree(path);
    if (companion && !kept) FreeLibrary(companion);
    if (!kept) return Adapted::NotAdapted;
    const auto decode = reinterpret_cast<HeifFrameFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(companion, FILECAMERA_HEIF_EXPORT)));
    uint8_t* pixels = nullptr;
    int32_t w = 0, h = 0;
    const int outcome = decode ? decode(bytes.data, bytes.size, CameraAlloc, &pixels, &w, &h) : -1;
    FreeLibrary(companion);
    if (outcome == -1 || outcome == static_cast<int>(imaging::Outcome::Unsupported)) return Adapted::NotAdapted;
    if (outcome != 0) return Adapted::Refused;
    frame.width = w;
    frame.height = h;
    frame.pixels = pixels;
    return Adapted::Stored;
}

// The whole file, once its head shows a format of the registry.
Adapted Decode(const File& file, const imaging::Format& format, size_t size, FramePixels& frame) {
    uint8_t* memory = nullptr;
    imaging::PixelBlock* keeper = imaging::NewFileBytes(size, &memory);
    if (!keeper) return Adapted::Refused;
    const imaging::ByteSpan bytes{memory, size, keeper};
    if (!file.ReadStart(memory, size)) {
        imaging::LetGo(keeper);
        return Adapted::Refused;
    }
    if (format.decode == imaging::DecodeHeif) {
        const Adapted adapted = DecodeInCompanion(bytes, frame);
        imaging::LetGo(keeper);
        return adapted;
    }
    imaging::Picture picture;
    const imaging::Outcome outcome = format.decode(bytes, picture);
    imaging::LetGo(keeper);
    if (outcome == imaging::Outcome::Unsupported) return Adapted::NotAdapted;
    if (outcome != imaging::Outcome::Decoded) return Adapted::Refused;
    uint8_t* pixels = PictureToFrame(picture, CameraAlloc);
    if (!pixels) return Adapted::Refused;
    frame.width = picture.width();
    frame.height = picture.height();
    frame.pixels = pixels;
    return Adapted::Stored;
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
