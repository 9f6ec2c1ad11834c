#include "allocator.h"

#include <cstdlib>

void* CameraAlloc(size_t size) { return std::malloc(size); }

void CameraFree(void* ptr) { std::free(ptr); }
