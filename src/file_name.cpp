#include "file_name.h"

#include <cstring>

#include "allocator.h"

#ifdef _WIN32
#include <windows.h>

GpWChar* WidenFileName(const char* filename) {
    const UINT codePage = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
    const int units = MultiByteToWideChar(codePage, 0, filename, -1, nullptr, 0);
    if (units <= 0) return nullptr;
    auto* wide = static_cast<GpWChar*>(CameraAlloc(static_cast<size_t>(units) * sizeof(GpWChar)));
    if (!wide) return nullptr;
    if (MultiByteToWideChar(codePage, 0, filename, -1, reinterpret_cast<wchar_t*>(wide), units) != units) {
        CameraFree(wide);
        return nullptr;
    }
    return wide;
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
