/* A host written in C through filecamera.h's C form: the camera's table of
 * five slots and the inline calls through it. It writes its own 5x2
 * bottom-up BMP (rows padded to 16 bytes), loads the library named on the
 * command line and checks the frame through the slots alone.
 * Exit status 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "filecamera.h"

typedef TCameraAbstract*(FILECAMERA_CDECL* CreateFn)(const char*);

enum { kWidth = 5, kHeight = 2, kFrame = kWidth * kHeight * 3, kGuard = 16 };

static int failures;

static void Check(int ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "c_host: %s\n", what);
        ++failures;
    }
}

/* Distinct bytes in every channel of every pixel, so a swapped channel, a
 * flipped picture or a kept row pad shows. */
static unsigned char Channel(int x, int y, int c) { return (unsigned char)(40 * c + 10 * y + x + 1); }

static void PutLe(unsigned char* p, unsigned v, int n) {
    for (int i = 0; i < n; ++i) p[i] = (unsigned char)(v >> (8 * i));
}

static int WriteBmp(const char* path) {
    enum { kStride = 16, kPixels = kStride * kHeight, kOffset = 54 };
    unsigned char file[kOffset + kPixels];
    memset(file, 0, sizeof file);
    file[0] = 'B';
    file[1] = 'M';
    PutLe(file + 2, sizeof file, 4);
    PutLe(file + 10, kOffset, 4);
    PutLe(file + 14, 40, 4);
    PutLe(file + 18, kWidth, 4);
    PutLe(file + 22, kHeight, 4); /* positive: bottom row first */
    PutLe(file + 26, 1, 2);
    PutLe(file + 28, 24, 2);
    PutLe(file + 34, kPixels, 4);
    for (int y = 0; y < kHeight; ++y) {
        unsigned char* row = file + kOffset + (kHeight - 1 - y) * kStride;
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) row[3 * x + c] = Channel(x, y, c);
    }
    FILE* out = fopen(path, "wb");
    if (!out) return 0;
    int ok = fwrite(file, 1, sizeof file, out) == sizeof file;
    return fclose(out) == 0 && ok;
}

static CreateFn LoadCreate(const char* library) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(library);
    /* Through void (*)(void), the type that stands for any function. */
    return module ? (CreateFn)(void (*)(void))GetProcAddress(module, "CreateCamera") : NULL;
#else
    /* dlsym gives an object pointer; ISO C converts it to a function's by copy. */
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    void* symbol = module ? dlsym(module, "CreateCamera") : NULL;
    CreateFn create = NULL;
    if (symbol) memcpy(&create, &symbol, sizeof create);
    return create;
#endif
}

static void CheckCamera(TCameraAbstract* camera) {
    Check(TCameraAbstract_GetBufferSize(camera) == kFrame, "slot 0 (GetBufferSize) is not 30");
    Check(TCameraAbstract_GetWidth(camera) == kWidth, "slot 2 (GetWidth) is not 5");
    Check(TCameraAbstract_GetHeight(camera) == kHeight, "slot 3 (GetHeight) is not 2");

    unsigned char buffer[kGuard + kFrame + kGuard];
    memset(buffer, 0xA5, sizeof buffer);
    Check(TCameraAbstract_GetImage(camera, buffer + kGuard) == kFrame, "slot 1 (GetImage) does not return 30");
    int guards = 1, pixels = 1;
    for (int i = 0; i < kGuard; ++i) guards &= buffer[i] == 0xA5 && buffer[kGuard + kFrame + i] == 0xA5;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) pixels &= buffer[kGuard + (y * kWidth + x) * 3 + c] == Channel(x, y, c);
    Check(guards, "GetImage wrote outside the frame");
    Check(pixels, "the frame is not the picture, top row first, B G R, unpadded");
    TCameraAbstract_Release(camera);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_host LIBRARY SCRATCH.bmp\n");
        return 2;
    }
    CreateFn create = LoadCreate(argv[1]);
    if (!create) {
        fprintf(stderr, "c_host: cannot load CreateCamera from %s\n", argv[1]);
        return 1;
    }
    if (!WriteBmp(argv[2])) {
        fprintf(stderr, "c_host: cannot write %s\n", argv[2]);
        return 1;
    }
    TCameraAbstract* camera = create(argv[2]);
    Check(camera != NULL, "CreateCamera gave null for the 5x2 picture");
    if (camera) CheckCamera(camera);
    remove(argv[2]);
    Check(create(argv[2]) == NULL, "CreateCamera on a missing file is not null");
    return failures ? 1 : 0;
}
