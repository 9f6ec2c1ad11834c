// What camgrab needs from the system: the camera library, loaded at run time
// by path as a host application loads it, where its own files are, and names
// and text in the system's forms. camgrab keeps every name as UTF-8 (on
// Windows its command line is read as UTF-16) and converts at the system's
// edge.
#ifndef CAMGRAB_HOST_H
#define CAMGRAB_HOST_H

#include <cstdio>
#include <string>
#include <vector>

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
    // The loaded file's full name, and its version (its version record on
    // Windows, its file name's suffix after ".so." on Linux); empty when the
    // system will not say.
    std::string Path() const;
    std::string Version() const;

private:
    void* handle_ = nullptr;
    TCameraAbstract*(FILECAMERA_CDECL* create_)(const char*) = nullptr;
};

// The library camgrab loads when not told: the one beside its executable,
// else the bare name for the system's own search.
std::string DefaultLibrary();

// The shipped test card, found from camgrab's executable only: where an
// install puts it (../share/filecamera/testcard.png from bin/), else beside
// the executable (where the build tree has it). Normalised; the first of the
// two when neither exists.
std::string DefaultPicture();

bool FileExists(const std::string& path);
std::FILE* OpenFile(const std::string& path, const char* mode);

// The name CreateCamera is given for a file, as a host passes it: on Windows
// the ANSI code page's form where it spells the same name, else UTF-8.
std::string LibraryFileName(const std::string& path);

// A name the C library's narrow functions open (camgrab's diagnosis reads the
// file through them): on Windows the ANSI form where it spells the name, else
// the file's short name where the volume has one, else UTF-8.
std::string NarrowFileName(const std::string& path);

// Writes UTF-8 text: on a Windows console as its characters, elsewhere as the
// bytes.
void Print(std::FILE* stream, const std::string& text);

#ifdef _WIN32
// The command line's arguments, read as UTF-16, in UTF-8.
std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv);
#endif

}  // namespace camgrab

#endif
