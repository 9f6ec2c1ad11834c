// A host built as MSVC builds hosts: compiled for the MSVC ABI (clang,
// *-pc-windows-msvc), linked with lld-link against kernel32 alone. It has no
// C runtime, so it declares the few system functions it calls and has its own
// entry point. It uses filecamera.h as an MSVC user does: virtual calls on
// TCameraAbstract (thiscall on 32-bit) and the cdecl CreateCamera.
// Exit code 0 when the DLL's camera gives the host's own 5x2 picture.
#include "filecamera.h"

static const char kHostName[] = "msvc_host";
static const char kPicture[] = "msvc_host_5x2.bmp";
#include "msvc_host_support.h"

namespace {

bool CheckFrame(TCameraAbstract* camera) {
    if (camera->GetWidth() != kWidth || camera->GetHeight() != kHeight) return Fail("wrong width or height");
    if (camera->GetBufferSize() != kFrame) return Fail("GetBufferSize is not 30");
    unsigned char buffer[kGuard + kFrame + kGuard];
    for (unsigned char& b : buffer) b = 0xA5;
    if (camera->GetImage(buffer + kGuard) != kFrame) return Fail("GetImage does not return 30");
    for (int i = 0; i < kGuard; ++i)
        if (buffer[i] != 0xA5 || buffer[kGuard + kFrame + i] != 0xA5) return Fail("GetImage wrote outside the frame");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                if (buffer[kGuard + (y * kWidth + x) * 3 + c] != Channel(x, y, c))
                    return Fail("the frame is not the picture, top row first, B G R, unpadded");
    return true;
}

bool Run() {
    void* library = LoadLibraryA("filecamera.dll");
    if (!library) return Fail("cannot load filecamera.dll");
    typedef TCameraAbstract*(FILECAMERA_CDECL * Create)(const char*);
    Create create = reinterpret_cast<Create>(GetProcAddress(library, "CreateCamera"));
    if (!create) return Fail("filecamera.dll has no CreateCamera");
    if (!WritePicture()) return Fail("cannot write the picture");

    TCameraAbstract* camera = create(kPicture);
    if (!camera) return Fail("CreateCamera gave null for the 5x2 picture");
    const bool ok = CheckFrame(camera) && CheckFrame(camera);  // a second grab gives the same
    camera->Release();
    DeleteFileA(kPicture);
    if (create(kPicture)) return Fail("CreateCamera on a missing file is not null");
    return ok;
}

}  // namespace

extern "C" void HostMain() { ExitProcess(Run() ? 0 : 1); }
