/* What the MSVC-ABI hosts (msvc_host.cpp, msvc_c_host.c) share, in C that
 * C++ compiles too. They have no C runtime, so this declares the few system
 * functions they call. A host defines kHostName and kPicture (the name of the
 * picture it writes) before including it. */
#ifndef MSVC_HOST_SUPPORT_H
#define MSVC_HOST_SUPPORT_H

#define WINAPI __stdcall
typedef void* HANDLE;
typedef unsigned long DWORD;

#ifdef __cplusplus
extern "C" {
#endif
__declspec(dllimport) void* WINAPI LoadLibraryA(const char* name);
__declspec(dllimport) void* WINAPI GetProcAddress(void* module, const char* name);
__declspec(dllimport) HANDLE WINAPI CreateFileA(const char* name, DWORD access, DWORD share, void* security,
                                                DWORD disposition, DWORD flags, HANDLE templateFile);
__declspec(dllimport) int WINAPI WriteFile(HANDLE file, const void* data, DWORD size, DWORD* written, void* overlapped);
__declspec(dllimport) int WINAPI CloseHandle(HANDLE handle);
__declspec(dllimport) int WINAPI DeleteFileA(const char* name);
__declspec(dllimport) HANDLE WINAPI GetStdHandle(DWORD which);
__declspec(dllimport) void WINAPI ExitProcess(unsigned code);
#ifdef __cplusplus
}
#endif

enum { kWidth = 5, kHeight = 2, kFrame = kWidth * kHeight * 3, kStride = 16, kOffset = 54, kGuard = 8 };
static const DWORD kGenericWrite = 0x40000000, kCreateAlways = 2, kNormal = 0x80, kStdError = (DWORD)-12;

static int Length(const char* s) {
    int n = 0;
    while (s[n]) ++n;
    return n;
}

static int Fail(const char* what) {
    DWORD written;
    WriteFile(GetStdHandle(kStdError), kHostName, (DWORD)Length(kHostName), &written, 0);
    WriteFile(GetStdHandle(kStdError), ": ", 2, &written, 0);
    WriteFile(GetStdHandle(kStdError), what, (DWORD)Length(what), &written, 0);
    WriteFile(GetStdHandle(kStdError), "\n", 1, &written, 0);
    return 0;
}

/* Distinct bytes everywhere, so a flipped row, swapped channel or kept pad shows. */
static unsigned char Channel(int x, int y, int c) { return (unsigned char)(40 * c + 10 * y + x + 1); }

static void PutLe(unsigned char* p, unsigned v, int n) {
    for (int i = 0; i < n; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

/* A 5x2 24-bit BMP of Channel's bytes, saved as kPicture. */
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

#endif
