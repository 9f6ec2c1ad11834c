/* A host written in C and built as MSVC builds C: compiled for the MSVC ABI
 * (clang, *-pc-windows-msvc), linked with lld-link against kernel32 alone, no
 * C runtime, so it declares the few system functions it calls and has its
 * own entry point. It calls every slot through filecamera.h's C form; built
 * once as clang reads the header (thiscall) and once as MSVC's C compiler
 * does (fastcall with the unused second argument).
 * Exit code 0 when the DLL's camera gives the host's own 5x2 picture. */
#include "filecamera.h"

/* The two builds of this host may run at once: a picture of its own each. */
static const char kHostName[] = "msvc_c_host";
#ifdef __clang__
static const char kPicture[] = "msvc_c_host_5x2.bmp";
#else
static const char kPicture[] = "msvc_c_host_fastcall_5x2.bmp";
#endif
#include "msvc_host_support.h"

typedef TCameraAbstract*(FILECAMERA_CDECL* CreateFn)(const char*);

static int CheckFrame(TCameraAbstract* camera) {
    if (TCameraAbstract_GetWidth(camera) != kWidth) return Fail("GetWidth is not 5");
    if (TCameraAbstract_GetHeight(camera) != kHeight) return Fail("GetHeight is not 2");
    if (TCameraAbstract_GetBufferSize(camera) != kFrame) return Fail("GetBufferSize is not 30");
    unsigned char buffer[kGuard + kFrame + kGuard];
    for (int i = 0; i < (int)sizeof buffer; ++i) buffer[i] = 0xA5;
    if (TCameraAbstract_GetImage(camera, buffer + kGuard) != kFrame) return Fail("GetImage does not return 30");
    for (int i = 0; i < kGuard; ++i)
        if (buffer[i] != 0xA5 || buffer[kGuard + kFrame + i] != 0xA5) return Fail("GetImage wrote outside the frame");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c)
                if (buffer[kGuard + (y * kWidth + x) * 3 + c] != Channel(x, y, c))
                    return Fail("the frame is not the picture, top row first, B G R, unpadded");
    return 1;
}

static int Run(void) {
    void* library = LoadLibraryA("filecamera.dll");
    if (!library) return Fail("cannot load filecamera.dll");
    CreateFn create = (CreateFn)GetProcAddress(library, "CreateCamera");
    if (!create) return Fail("filecamera.dll has no CreateCamera");
    if (!WritePicture()) return Fail("cannot write the picture");

    TCameraAbstract* camera = create(kPicture);
    DeleteFileA(kPicture);
    if (!camera) return Fail("CreateCamera gave null for the 5x2 picture");
    const int ok = CheckFrame(camera) && CheckFrame(camera); /* a second grab gives the same */
    TCameraAbstract_Release(camera);
    if (create(kPicture)) return Fail("CreateCamera on a missing file is not null");
    return ok;
}

void HostMain(void) { ExitProcess(Run() ? 0 : 1); }
