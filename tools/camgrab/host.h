// What camgrab needs from the system: the camera library, loaded at run time
// by path as a host application loads it, and where its own files are.
#ifndef CAMGRAB_HOST_H
#define CAMGRAB_HOST_H

#include <string>

#include "filecamera.h"

namespace camgrab {

class CameraLibrary {
public:
    CameraLibrary() = default;
    ~CameraLibrary();
    CameraLibrary(const CameraLibrary&) = delete;
    CameraLibrary& operator=(const CameraLibrary&) = delete;

    // Loads the library and finds CreateCamera; on failure says why.
    bool Load(const std::string& path, std::string& error);
    TCameraAbstract* CreateCamera(const char* filename) const { return create_(filename); }

private:
    void* handle_ = nullptr;
    TCameraAbstract*(FILECAMERA_CDECL* create_)(const char*) = nullptr;
};

// The library camgrab loads when not told: the one beside its executable,
// else the bare name for the system's own search.
std::string DefaultLibrary();

// The shipped test card: in the source tree camgrab was built from, else
// where an install puts it (../share/filecamera beside bin/), else
// samples/testcard.png beside the executable or in the current directory.
std::string DefaultPicture();

bool FileExists(const std::string& path);

}  // namespace camgrab

#endif
