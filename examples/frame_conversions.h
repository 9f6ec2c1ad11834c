// A FileCamera frame in the layouts other pipelines take, converted by
// libyuv. libyuv names a layout by its pixel as a little-endian word, so the
// frame's bytes B, G, R are its "RGB24", bytes B, G, R, A its "ARGB" and
// bytes R, G, B, A its "ABGR". A negative height turns the rows over.
#ifndef FILECAMERA_EXAMPLES_FRAME_CONVERSIONS_H
#define FILECAMERA_EXAMPLES_FRAME_CONVERSIONS_H

#include <cstdint>
#include <vector>

#include <libyuv.h>

// A 24-bit DIB with a positive biHeight: rows bottom first, each padded to a
// multiple of 4 bytes.
inline std::vector<uint8_t> ToBottomUpDib(const uint8_t* frame, int width, int height) {
    const int row = width * 3, stride = (row + 3) / 4 * 4;
    std::vector<uint8_t> dib(size_t(stride) * size_t(height), 0);
    libyuv::CopyPlane(frame, row, dib.data(), stride, row, -height);
    return dib;
}

// std::vector<uint8_t> B, G, R, A (Windows' 32-bit DIBs, Direct3D's B8G8R8A8), opaque.
inline std::vector<uint8_t> ToBgra(const uint8_t* frame, int width, int height) {
    std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
    libyuv::RGB24ToARGB(frame, width * 3, bgra.data(), width * 4, width, height);
    return bgra;
}

// std::vector<uint8_t> R, G, B, A (OpenGL's GL_RGBA, most image libraries), opaque.
inline std::vector<uint8_t> ToRgba(const uint8_t* frame, int width, int height) {
    std::vector<uint8_t> rgba = ToBgra(frame, width, height);
    libyuv::ARGBToABGR(rgba.data(), width * 4, rgba.data(), width * 4, width, height);
    return rgba;
}

// 4:2:0 planes: Y (width x height), then U and V (half the size each way,
// rounded up), BT.601 with studio range as video encoders take it.
struct Yuv420 {
    int chromaWidth, chromaHeight;
    std::vector<uint8_t> y, u, v;
};

inline Yuv420 ToI420(const uint8_t* frame, int width, int height) {
    Yuv420 out{(width + 1) / 2, (height + 1) / 2, {}, {}, {}};
    out.y.resize(size_t(width) * size_t(height));
    out.u.resize(size_t(out.chromaWidth) * size_t(out.chromaHeight));
    out.v.resize(out.u.size());
    libyuv::RGB24ToI420(frame, width * 3, out.y.data(), width, out.u.data(), out.chromaWidth, out.v.data(),
                        out.chromaWidth, width, height);
    return out;
}

// NV12: the Y plane, then one plane of U and V interleaved.
inline std::vector<uint8_t> ToNv12(const uint8_t* frame, int width, int height) {
    const Yuv420 i420 = ToI420(frame, width, height);
    std::vector<uint8_t> nv12(i420.y.size() + 2 * i420.u.size());
    uint8_t* uv = nv12.data() + i420.y.size();
    libyuv::I420ToNV12(i420.y.data(), width, i420.u.data(), i420.chromaWidth, i420.v.data(), i420.chromaWidth,
                       nv12.data(), width, uv, 2 * i420.chromaWidth, width, height);
    return nv12;
}

#endif
