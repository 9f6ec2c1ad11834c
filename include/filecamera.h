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
 *
 * C++ hosts call the class below. C hosts get the same object as a struct
 * whose one member, lpVtbl, points to the table of the five slots, and call
 * it through TCameraAbstract_GetWidth(camera) and its siblings.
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

#ifdef __cplusplus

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

#else /* C: the same object, spelt as its first word and the table it points to. */

/* On 32-bit Windows the slots are thiscall: this in ECX, the rest on the
 * stack, callee pops. MSVC's C compiler cannot spell thiscall; its fastcall
 * takes the first argument in ECX, the second in EDX (which thiscall leaves
 * alone) and the rest in the same way, so there each slot has an unused
 * second argument. */
#if defined(_WIN32) && !defined(_WIN64)
#if defined(_MSC_VER) && !defined(__clang__)
#define FILECAMERA_MEMBER __fastcall
#define FILECAMERA_EDX_PARAM , void* unused_edx
#define FILECAMERA_EDX_ARG , 0
#else
#define FILECAMERA_MEMBER __attribute__((thiscall))
#endif
#endif
#ifndef FILECAMERA_MEMBER
#define FILECAMERA_MEMBER
#endif
#ifndef FILECAMERA_EDX_PARAM
#define FILECAMERA_EDX_PARAM
#define FILECAMERA_EDX_ARG
#endif

/* C89 compilers and MSVC's C know inline by its older name. */
#if defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L
#define FILECAMERA_INLINE static inline
#else
#define FILECAMERA_INLINE static __inline
#endif

typedef struct TCameraAbstract TCameraAbstract;

/* GCC's pedantic mode warns of thiscall outside a class, which is its use here. */
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wattributes"
#endif

/* The five slots, in their fixed order. */
typedef struct TCameraAbstractVtbl {
    int(FILECAMERA_MEMBER* GetBufferSize)(TCameraAbstract* self FILECAMERA_EDX_PARAM);
    int(FILECAMERA_MEMBER* GetImage)(TCameraAbstract* self FILECAMERA_EDX_PARAM, void* buffer);
    int(FILECAMERA_MEMBER* GetWidth)(TCameraAbstract* self FILECAMERA_EDX_PARAM);
    int(FILECAMERA_MEMBER* GetHeight)(TCameraAbstract* self FILECAMERA_EDX_PARAM);
    void(FILECAMERA_MEMBER* Release)(TCameraAbstract* self FILECAMERA_EDX_PARAM);
} TCameraAbstractVtbl;

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

struct TCameraAbstract {
    const TCameraAbstractVtbl* lpVtbl;
};

/* The C++ member calls, for C. */
FILECAMERA_INLINE int TCameraAbstract_GetBufferSize(TCameraAbstract* self) {
    return self->lpVtbl->GetBufferSize(self FILECAMERA_EDX_ARG);
}
FILECAMERA_INLINE int TCameraAbstract_GetImage(TCameraAbstract* self, void* buffer) {
    return self->lpVtbl->GetImage(self FILECAMERA_EDX_ARG, buffer);
}
FILECAMERA_INLINE int TCameraAbstract_GetWidth(TCameraAbstract* self) {
    return self->lpVtbl->GetWidth(self FILECAMERA_EDX_ARG);
}
FILECAMERA_INLINE int TCameraAbstract_GetHeight(TCameraAbstract* self) {
    return self->lpVtbl->GetHeight(self FILECAMERA_EDX_ARG);
}
FILECAMERA_INLINE void TCameraAbstract_Release(TCameraAbstract* self) {
    self->lpVtbl->Release(self FILECAMERA_EDX_ARG);
}

#endif

/* filename: a NUL-terminated 8-bit name (the ANSI code page on Windows, bytes
 * as the file system takes them elsewhere). Not kept after the call. */
#ifdef __cplusplus
extern "C"
#endif
FILECAMERA_EXPORT TCameraAbstract* FILECAMERA_CDECL CreateCamera(const char* filename);

#endif
