#include "file_name.h"

#include <cstring>

#include "allocator.h"

#ifdef _WIN32
#include <windows.h>

namespace {

// The name read in one code page, or null. With checked set, a byte sequence
// the code page does not define gives null instead of a stand-in character.
GpWChar* Widen(const char* filename, UINT codePage, bool checked) {
    const DWORD flags = checked ? MB_ERR_INVALID_CHARS : 0;
    const int units = MultiByteToWideChar(codePage, flags, filename, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    auto* wide = static_cast<GpWChar*>(CameraAlloc(static_cast<size_t>(units) * sizeof(GpWChar)));
    if (!wide) return nullptr;
    if (MultiByteToWideChar(codePage, flags, filename, -1, reinterpret_cast<wchar_t*>(wide), units) != units) {
        CameraFree(wide);
        return nullptr;
    }
    return wide;
}

bool Exists(const GpWChar* name) {
    return GetFileAttributesW(reinterpret_cast<const wchar_t*>(name)) != INVALID_FILE_ATTRIBUTES;
}

bool HasNonAscii(const char* s) {
    for (; *s; ++s)
        if (static_cast<unsigned char>(*s) >= 0x80) return true;
    return false;
}

}  // namespace

// Many hosts pass UTF-8 whatever the code page. A name that names nothing in
// the code page's reading but is valid UTF-8 beyond ASCII is read as UTF-8
// instead, so that only names that could not be opened at all change.
GpWChar* WidenFileName(const char* filename) {
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    GpWChar* wide = Widen(filename, codePage, false);
    if (!HasNonAscii(filename) || (wide && Exists(wide))) return wide;
    GpWChar* utf8 = Widen(filename, CP_UTF8, true);
    if (!utf8) return wide;
    CameraFree(wide);
    return utf8;
}

#else

GpWChar* WidenFileName(const char* filename) {
    const size_t units = std::strlen(filename) + 1;
    auto* wide = static_cast<GpWChar*>(CameraAlloc(units * sizeof(GpWChar)));
    if (!wide) return nullptr;
    for (size_t i = 0; i < units; ++i) wide[i] = static_cast<unsigned char>(filename[i]);
    return wide;
}

#endif
