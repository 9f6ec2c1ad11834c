// A host that hands the frame on to pipelines of other layouts, converted by
// libyuv (see frame_conversions.h):
//   convert_with_libyuv PICTURE
#include <cstdio>

#include "frame_conversions.h"
#include "frame_file.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s PICTURE\n", argv[0]);
        return 2;
    }
    TCameraAbstract* camera = CreateCamera(argv[1]);
    if (!camera) {
        std::fprintf(stderr, "%s: no camera for %s\n", argv[0], argv[1]);
        return 1;
    }
    const int width = camera->GetWidth(), height = camera->GetHeight();
    const std::vector<unsigned char> frame = GrabFrames(*camera, 1);
    camera->Release();

    const std::vector<uint8_t> dib = ToBottomUpDib(frame.data(), width, height);
    std::printf("bottom-up DIB: %zu bytes, rows of %zu\n", dib.size(), dib.size() / size_t(height));
    const std::vector<uint8_t> bgra = ToBgra(frame.data(), width, height), rgba = ToRgba(frame.data(), width, height);
    std::printf("BGRA: %zu bytes, top-left %d %d %d %d\n", bgra.size(), bgra[0], bgra[1], bgra[2], bgra[3]);
    std::printf("RGBA: %zu bytes, top-left %d %d %d %d\n", rgba.size(), rgba[0], rgba[1], rgba[2], rgba[3]);
    const Yuv420 i420 = ToI420(frame.data(), width, height);
    std::printf("I420: Y %zu bytes, U and V %d x %d each\n", i420.y.size(), i420.chromaWidth, i420.chromaHeight);
    std::printf("NV12: %zu bytes\n", ToNv12(frame.data(), width, height).size());
    return 0;
}
