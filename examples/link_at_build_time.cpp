// A host linked against the library (the import library on Windows, the
// package or filecamera.pc anywhere):
//   link_at_build_time PICTURE [OUT.ppm]
#include <cstdio>

#include "frame_file.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s PICTURE [OUT.ppm]\n", argv[0]);
        return 2;
    }
    TCameraAbstract* camera = CreateCamera(argv[1]);
    if (!camera) {
        std::fprintf(stderr, "%s: no camera for %s\n", argv[0], argv[1]);
        return 1;
    }
    const std::vector<unsigned char> frame = GrabFrames(*camera, 10);
    const bool saved = argc < 3 || WritePpm(argv[2], frame, camera->GetWidth(), camera->GetHeight());
    camera->Release();
    if (!saved) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    return 0;
}
