// The library's own allocator: the camera and its pixel array come from here
// and go back here only. Tests link a counting replacement.
#ifndef FILECAMERA_ALLOCATOR_H
#define FILECAMERA_ALLOCATOR_H

#include <cstddef>

void* CameraAlloc(size_t size);
void CameraFree(void* ptr);

#endif
