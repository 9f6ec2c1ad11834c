// A host built as MSVC builds hosts: compiled for the MSVC ABI (clang,
// *-pc-windows-msvc), linked with lld-link against kernel32 alone. It has no
// C runtime, so it declares the few system functions it calls and has its own
// entry point. It uses filecamera.h as an MSVC user does: virtual calls on
// TCameraAbstract (thiscall on 32-bit) and the cdecl CreateCamera.
// Exit code 0 when the DLL's camera gives the host's own 5x2 picture.
#include "filecamera.h"

#define WINAPI __stdcall
typedef void* HANDLE;
typedef unsigned long DWORD;

extern "C" {
__declspec(dllimport) void* WINAPI LoadLibraryA(const char* name);
__declspec(dllimport) void* WINAPI GetProcAddress(void* module, const char* name);
__declspec(dllimport) HANDLE WINAPI CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                                                DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) int WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
__declspec(dllimport) int WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) int WINAPI DeleteFileA(const char* name);
__declspec(dllimport) HANDLE WINAPI GetStdHandle(DWORD which);
__declspec(dllimport) void WINAPI ExitProcess(unsigned code);
}

namespace {

const DWORD kGenericWrite = 0x40000000, kCreateAlways = 2, kNormal = 0x80, kStdError = DWORD(-12);
const char kPicture[] = "msvc_host_5x2.bmp";
enum { kWidth = 5, kHeight = 2, kFrame = kWidth * kHeight * 3, kStride = 16, kOffset = 54, kGuard = 8 };

int Length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

bool Fail(const char* what) {
    DWORD written;
    WriteFile(GetStdHandle(kStdError), "msvc_host: ", 11, &written, nullptr);
    WriteFile(GetStdHandle(kStdError), what, DWORD(Length(what)), &written, nullptr);
    WriteFile(GetStdHandle(kStdError), "\n", 1, &written, nullptr);
    return false;
}

// Distinct bytes everywhere, so a flipped row, swapped channel or kept pad shows.
unsigned char Channel(int x, int y, int c) { return (unsigned char)(40 * c + 10 * y + x + 1); }

void PutLe(unsigned char* p, unsigned v, int n) {
    for (int i = 0; i < n; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

bool WritePicture() {
    static unsigned char file[kOffset + kStride * kHeight];  // zeroed: pads and unused fields
    file[0] = 'B';
    file[1] = 'M';
    PutLe(file + 2, sizeof file, 4);
    PutLe(file + 10, kOffset, 4);
    PutLe(file + 14, 40, 4);
    PutLe(file + 18, kWidth, 4);
    PutLe(file + 22, kHeight, 4);  // bottom row first
    PutLe(file + 26, 1, 2);
    PutLe(file + 28, 24, 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) file[kOffset + (kHeight - 1 - y) * kStride + 3 * x + c] = Channel(x, y, c);
    HANDLE out = CreateFileA(kPicture, kGenericWrite, 0, nullptr, kCreateAlways, kNormal, nullptr);
    if (out == HANDLE(-1)) return false;
    DWORD written = 0;
    const bool ok = WriteFile(out, file, sizeof file, &written, nullptr) && written == sizeof file;
    return CloseHandle(out) && ok;
}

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
