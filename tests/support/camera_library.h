// The built library, loaded at run time and called only through the public
// header, as a host does.
#ifndef FILECAMERA_TESTS_CAMERA_LIBRARY_H
#define FILECAMERA_TESTS_CAMERA_LIBRARY_H

#include <string>
#include <vector>

#include "filecamera.h"

class CameraLibrary {
public:
    CameraLibrary();
    ~CameraLibrary();
    CameraLibrary(const CameraLibrary&) = delete;
    CameraLibrary& operator=(const CameraLibrary&) = delete;

    bool loaded() const { return create_ != nullptr; }
    TCameraAbstract* Create(const std::string& filename) const { return create_(filename.c_str()); }

    // The one frame of the named file, or empty when no camera is made.
    std::vector<unsigned char> Frame(const std::string& filename, int* width = nullptr, int* height = nullptr) const;

private:
    void* handle_ = nullptr;
    TCameraAbstract*(FILECAMERA_CDECL* create_)(const char*) = nullptr;
};

// The library shared by one test program.
const CameraLibrary& Library();

#endif
