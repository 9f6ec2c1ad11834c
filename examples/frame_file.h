// Shared by the example hosts: what a host does with a frame once it has one.
#ifndef FILECAMERA_EXAMPLES_FRAME_FILE_H
#define FILECAMERA_EXAMPLES_FRAME_FILE_H

#include <cstdio>
#include <vector>

#include <filecamera.h>

// Grabs `grabs` frames into one host-owned buffer, prints the frame's size and
// its top-left pixel, and returns the last frame (packed B, G, R, top row first).
inline std::vector<unsigned char> GrabFrames(TCameraAbstract& camera, int grabs) {
    std::vector<unsigned char> frame(static_cast<size_t>(camera.GetBufferSize()));
    for (int i = 0; i < grabs; ++i) camera.GetImage(frame.data());
    std::printf("%d x %d, %d bytes a frame, %d grabs\n",
                camera.GetWidth(), camera.GetHeight(), camera.GetBufferSize(), grabs);
    if (!frame.empty())
        std::printf("top-left pixel: red %d, green %d, blue %d\n", frame[2], frame[1], frame[0]);
    return frame;
}

// Writes the frame as a binary PPM, which wants R, G, B: each pixel's bytes swap.
inline bool WritePpm(const char* path, const std::vector<unsigned char>& frame, int width, int height) {
    FILE* out = std::fopen(path, "wb");
    if (!out) return false;
    std::fprintf(out, "P6\n%d %d\n255\n", width, height);
    bool ok = true;
    for (size_t i = 0; ok && i + 2 < frame.size(); i += 3) {
        const unsigned char rgb[3] = {frame[i + 2], frame[i + 1], frame[i]};
        ok = std::fwrite(rgb, 1, 3, out) == 3;
    }
    return std::fclose(out) == 0 && ok;
}

#endif
