/* A host written in C that knows the camera only as a table of five slots:
 * 0 GetBufferSize, 1 GetImage, 2 GetWidth, 3 GetHeight, 4 Release. It writes
 * its own 5x2 bottom-up BMP (rows padded to 16 bytes), loads the library named
 * on the command line and checks the frame through the slots alone.
 * Exit status 0 when every check holds. */
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#if defined(_WIN32) && !defined(_WIN64)
#define MEMBER __attribute__((thiscall))
#define CREATE_CALL __cdecl
#else
#define MEMBER
#define CREATE_CALL
#endif

typedef struct Camera { void** slots; } Camera;
typedef int (MEMBER* IntSlot)(Camera*);
typedef int (MEMBER* ImageSlot)(Camera*, void*);
typedef void (MEMBER* ReleaseSlot)(Camera*);
typedef Camera* (CREATE_CALL* CreateFn)(const char*);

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
    return module ? (CreateFn)(void*)GetProcAddress(module, "CreateCamera") : NULL;
#else
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    return module ? (CreateFn)dlsym(module, "CreateCamera") : NULL;
#endif
}

static void CheckCamera(Camera* camera) {
    Check(((IntSlot)camera->slots[0])(camera) == kFrame, "slot 0 (GetBufferSize) is not 30");
    Check(((IntSlot)camera->slots[2])(camera) == kWidth, "slot 2 (GetWidth) is not 5");
    Check(((IntSlot)camera->slots[3])(camera) == kHeight, "slot 3 (GetHeight) is not 2");

    unsigned char buffer[kGuard + kFrame + kGuard];
    memset(buffer, 0xA5, sizeof buffer);
    Check(((ImageSlot)camera->slots[1])(camera, buffer + kGuard) == kFrame, "slot 1 (GetImage) does not return 30");
    int guards = 1, pixels = 1;
    for (int i = 0; i < kGuard; ++i) guards &= buffer[i] == 0xA5 && buffer[kGuard + kFrame + i] == 0xA5;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 3; ++c) pixels &= buffer[kGuard + (y * kWidth + x) * 3 + c] == Channel(x, y, c);
    Check(guards, "GetImage wrote outside the frame");
    Check(pixels, "the frame is not the picture, top row first, B G R, unpadded");
    ((ReleaseSlot)camera->slots[4])(camera);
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
    Camera* camera = create(argv[2]);
    Check(camera != NULL, "CreateCamera gave null for the 5x2 picture");
    if (camera) CheckCamera(camera);
    remove(argv[2]);
    Check(create(argv[2]) == NULL, "CreateCamera on a missing file is not null");
    return failures ? 1 : 0;
}
