// A host built as MSVC builds hosts, linked against an import library made
// from the installed filecamera.def rather than loading the DLL by hand. It
// has no C runtime (there is none for MSVC here): its own entry point,
// kernel32 alone. It opens picture.bmp in its current directory, the 5x3
// picture the consumer wrote. Exit code 0 when the camera is right.
#include "filecamera.h"

extern "C" __declspec(dllimport) void __stdcall ExitProcess(unsigned code);

namespace {

unsigned Check() {
    TCameraAbstract* camera = CreateCamera("picture.bmp");
    if (!camera) return 1;
    unsigned char frame[45 + 1];
    frame[45] = 0xA5;
    unsigned status = 0;
    if (camera->GetWidth() != 5 || camera->GetHeight() != 3 || camera->GetBufferSize() != 45) status = 2;
    else if (camera->GetImage(frame) != 45 || frame[45] != 0xA5) status = 3;
    camera->Release();
    return status;
}

}  // namespace

extern "C" void HostMain() { ExitProcess(Check()); }
