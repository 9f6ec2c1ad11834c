// A fake of the GDI+ flat functions and of the library's allocator, linked in
// place of the real ones so the loader's every path can be driven and counted.
#ifndef FILECAMERA_TESTS_FAKE_IMAGING_H
#define FILECAMERA_TESTS_FAKE_IMAGING_H

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

enum class Rows { Padded, BottomUp };

// The flat calls whose status the loader must check. The one that fails
// still makes and writes what it would on success, so a loader that goes on
// without looking at the status is caught.
enum class Call { None, Decode, Width, Height, Surface, Context, PixelFormat, PaletteSize, Palette, Compositing, Draw, Lock };

// What the fake does on the next load. Counting of allocations starts at 1.
struct Plan {
    bool failStartup = false;
    int failGdipAlloc = 0;    // which GdipAlloc call returns null
    int failCameraAlloc = 0;  // which CameraAlloc call returns null
    Call fail = Call::None;   // which call reports an error
    uint32_t width = 5, height = 2;
    Rows rows = Rows::Padded;
    int32_t pixelFormat = 0x00021808;  // the decoded picture's: 24-bit RGB
    std::vector<uint32_t> palette;     // its entries, 0xAARRGGBB
    int32_t paletteSize = -1;          // what GdipGetImagePaletteSize says; -1: the palette's true size
};

// What happened, and what is still alive.
struct Counts {
    int startups = 0, shutdowns = 0;
    int images = 0, graphics = 0;           // alive
    int gdipBlocks = 0, cameraBlocks = 0;   // alive
    int surfacesMade = 0;
    int locks = 0, unlocks = 0;
    int draws = 0;
    int compositingMode = -1;  // the last one set on a context, -1 when none was
    int drawX = -1, drawY = -1, drawWidth = -1, drawHeight = -1;
    std::u16string decodedName;
};

void Reset(const Plan& plan);
const Counts& Seen();

// The colour the fake's drawing gives pixel (x, y): B, G, R.
uint8_t Channel(uint32_t x, uint32_t y, int channel);

}  // namespace fake

#endif
