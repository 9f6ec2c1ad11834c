// A host that loads the library at run time, as camera hosts do:
//   load_at_run_time LIBRARY PICTURE [OUT.ppm]
// LIBRARY is filecamera.dll on Windows, libfilecamera.so.1 (or a path) on Linux.
// Needs only the header at build time.
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "frame_file.h"

// CreateCamera's type, calling convention included (cdecl on 32-bit Windows).
typedef TCameraAbstract*(FILECAMERA_CDECL* CreateCameraFunction)(const char* filename);

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s LIBRARY PICTURE [OUT.ppm]\n", argv[0]);
        return 2;
    }
#ifdef _WIN32
    HMODULE library = LoadLibraryA(argv[1]);
    CreateCameraFunction create_camera =
        library ? reinterpret_cast<CreateCameraFunction>(reinterpret_cast<void*>(GetProcAddress(library, "CreateCamera")))
                : nullptr;
    if (!create_camera) {
        std::fprintf(stderr, "%s: cannot load CreateCamera from %s: error %lu\n", argv[0], argv[1], GetLastError());
        return 1;
    }
#else
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    CreateCameraFunction create_camera =
        library ? reinterpret_cast<CreateCameraFunction>(dlsym(library, "CreateCamera")) : nullptr;
    if (!create_camera) {
        std::fprintf(stderr, "%s: cannot load CreateCamera: %s\n", argv[0], dlerror());
        return 1;
    }
#endif

    int status = 0;
    TCameraAbstract* camera = create_camera(argv[2]);
    if (!camera) {
        // Null is the library's only answer; it does not say why.
        std::fprintf(stderr, "%s: no camera for %s\n", argv[0], argv[2]);
        status = 1;
    } else {
        const std::vector<unsigned char> frame = GrabFrames(*camera, 10);
        if (argc == 4 && !WritePpm(argv[3], frame, camera->GetWidth(), camera->GetHeight())) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[3]);
            status = 1;
        }
        camera->Release();  // never delete: the camera belongs to the library
    }

    // Every camera is released before the library goes.
#ifdef _WIN32
    FreeLibrary(library);
#else
    dlclose(library);
#endif
    return status;
}
