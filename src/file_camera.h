#ifndef FILECAMERA_FILE_CAMERA_H
#define FILECAMERA_FILE_CAMERA_H

#include <cstdint>

#include "filecamera.h"
#include "gdiplus_flat.h"
#ifdef _WIN32
#include "frame_pixels.h"
#endif

// A camera without a device: one picture, decoded once, served as every frame.
class TFileCamera final : public TCameraAbstract {
public:
    TFileCamera() : pixels(nullptr) {}
    ~TFileCamera();

    int GetBufferSize() override;
    int GetImage(void* buffer) override;
    int GetWidth() override;
    int GetHeight() override;
    void Release() override;

    // Decodes the named picture into the camera; on false, pixels stays null.
    bool LoadFromFile(const char* filename);

private:
    bool StoreFrame(const GpBitmapData& locked);
#ifdef _WIN32
    void TakeFrame(FramePixels& frame);
#endif

    int32_t width;
    int32_t height;
    uint8_t* pixels;
};

#endif
