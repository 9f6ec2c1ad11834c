/* A host written in C and built as MSVC builds C: compiled for the MSVC ABI
 * (clang, *-pc-windows-msvc), linked with lld-link against kernel32 alone, no
 * C runtime, so it declares the few system functions it calls and has its
 * own entry point. It calls every slot through filecamera.h's C form; built
 * once as clang reads the header (thiscall) and once as MSVC's C compiler
 * does (fastcall with the unused second argument).
 * Exit code 0 when the DLL's camera gives the host's own 5x2 picture. */
#include "filecamera.h"

#define WINAPI __stdcall
typedef void* HANDLE;
typedef unsigned long DWORD;

__declspec(dllimport) void* WINAPI LoadLibraryA(const char* name);
__declspec(dllimport) void* WINAPI GetProcAddress(void* module, const char* name);
__declspec(dllimport) HANDLE WINAPI CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                                                DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) int WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
__declspec(dllimport) int WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) int WINAPI DeleteFileA(const char* name);
__declspec(dllimport) HANDLE WINAPI GetStdHandle(DWORD which);
__declspec(dllimport) void WINAPI ExitProcess(unsigned code);

typedef TCameraAbstract*(FILECAMERA_CDECL* CreateFn)(const char*);

enum { kWidth = 5, kHeight = 2, kFrame = kWidth * kHeight * 3, kStride = 16, kOffset = 54, kGuard = 8 };
static const DWORD kGenericWrite = 0x40000000, kCreateAlways = 2, kNormal = 0x80, kStdError = (DWORD)-12;
/* The two builds of this host may run at once: a picture of its own each. */
#ifdef __clang__
static const char kPicture[] = "msvc_c_host_5x2.bmp";
#else
static const char kPicture[] = "msvc_c_host_fastcall_5x2.bmp";
#endif

static int Length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

static int Fail(const char* what) {
    DWORD written;
    WriteFile(GetStdHandle(kStdError), "msvc_c_host: ", 13, &written, 0);
    WriteFile(GetStdHandle(kStdError), what, (DWORD)Length(what), &written, 0);
    WriteFile(GetStdHandle(kStdError), "\n", 1, &written, 0);
    return 0;
}

/* Distinct bytes everywhere, so a flipped row, swapped channel or kept pad shows. */
static unsigned char Channel(int x, int y, int c) { return (unsigned char)(40 * c + 10 * y + x + 1); }

static void PutLe(unsigned char* p, unsigned v, int n) {
    for (int i = 0; i < n; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

static int WritePicture(void) {
    static unsigned char file[kOffset + kStride * kHeight]; /* zeroed: pads and unused fields */
    file[0] = 'B';
    file[1] = 'M';
    PutLe(file + 2, sizeof file, 4);
    PutLe(file + 10, kOffset, 4);
    PutLe(file + 14, 40, 4);
    PutLe(file + 18, kWidth, 4);
    PutLe(file + 22, kHeight, 4); /* bottom row first */
    PutLe(file + 26, 1, 2);
    PutLe(file + 28, 24, 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) file[kOffset + (kHeight - 1 - y) * kStride + 3 * x + c] = Channel(x, y, c);
    HANDLE out = CreateFileA(kPicture, kGenericWrite, 0, 0, kCreateAlways, kNormal, 0);
    if (out == (HANDLE)-1) return 0;
    DWORD written = 0;
    const int ok = WriteFile(out, file, sizeof file, &written, 0) && written == sizeof file;
    return CloseHandle(out) && ok;
}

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
