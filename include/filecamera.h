/* FileCamera: a virtual camera whose every frame is one picture file.
 *
 * Binary contract (fixed; hosts rely on it):
 *  - TCameraAbstract is called through its virtual table only. The slots are,
 *    in order: 0 GetBufferSize, 1 GetImage, 2 GetWidth, 3 GetHeight,
 *    4 Release. No destructor occupies a slot.
 *  - On 32-bit Windows the operations use the thiscall convention, as every
 *    Windows C++ compiler does for member functions (this in ECX, arguments on
 *    the stack, callee pops); CreateCamera is cdecl. On 64-bit targets each
 *    platform's one calling convention applies and `this` is pointer-sized.
 *  - All sizes and dimensions are signed 32-bit integers on every target.
 *  - A frame is packed 24-bit: rows top first, bytes blue, green, red, no
 *    padding between rows; GetBufferSize() == GetWidth() * GetHeight() * 3.
 *  - CreateCamera returns null when no camera can be made; that is the only
 *    failure. The library never throws, prints or logs.
 *  - A camera is destroyed with Release() only, never with delete or free.
 */
#ifndef FILECAMERA_H
#define FILECAMERA_H

#if defined(_WIN32) && !defined(_WIN64)
#define FILECAMERA_CDECL __cdecl
#else
#define FILECAMERA_CDECL
#endif

/* The library's own build marks its one export; hosts see nothing here. */
#if defined(FILECAMERA_BUILD) && defined(__GNUC__) && !defined(_WIN32)
#define FILECAMERA_EXPORT __attribute__((visibility("default")))
#else
#define FILECAMERA_EXPORT
#endif

class TCameraAbstract {
public:
    /* Bytes in one frame. */
    virtual int GetBufferSize() = 0;
    /* Writes one frame (GetBufferSize() bytes) into buffer; returns that number. */
    virtual int GetImage(void* buffer) = 0;
    virtual int GetWidth() = 0;
    virtual int GetHeight() = 0;
    /* Destroys the camera; the pointer is dead afterwards. */
    virtual void Release() = 0;

protected:
    ~TCameraAbstract() {}
};

/* filename: a NUL-terminated 8-bit name (the ANSI code page on Windows, bytes
 * as the file system takes them elsewhere). Not kept after the call. */
extern "C" FILECAMERA_EXPORT TCameraAbstract* FILECAMERA_CDECL CreateCamera(const char* filename);

#endif
