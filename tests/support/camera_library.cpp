#include "camera_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

CameraLibrary::CameraLibrary() {
#ifdef _WIN32
    // Beside the test program, where a host finds it.
    HMODULE module = LoadLibraryA(FILECAMERA_LIBRARY);
    handle_ = module;
    if (module) create_ = reinterpret_cast<decltype(create_)>(GetProcAddress(module, "CreateCamera"));
#else
    handle_ = dlopen(FILECAMERA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (handle_) create_ = reinterpret_cast<decltype(create_)>(dlsym(handle_, "CreateCamera"));
#endif
}

CameraLibrary::~CameraLibrary() {
#ifdef _WIN32
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
}

std::vector<unsigned char> CameraLibrary::Frame(const std::string& filename, int* width, int* height) const {
    TCameraAbstract* camera = Create(filename);
    if (!camera) return {};
    std::vector<unsigned char> frame(static_cast<size_t>(camera->GetBufferSize()));
    camera->GetImage(frame.data());
    if (width) *width = camera->GetWidth();
    if (height) *height = camera->GetHeight();
    camera->Release();
    return frame;
}

const CameraLibrary& Library() {
    static CameraLibrary library;
    return library;
}
