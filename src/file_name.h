#ifndef FILECAMERA_FILE_NAME_H
#define FILECAMERA_FILE_NAME_H

#include "gdiplus_flat.h"

// The 16-bit name the decoder opens, allocated with CameraAlloc and
// NUL-terminated, or null when it cannot be made. On Windows the bytes are
// read in the code page the system's own 8-bit file functions use, or as
// UTF-8 when they name nothing in that reading but are UTF-8; elsewhere
// each byte is widened to one unit of the same value, and the imaging
// library narrows it back, so exactly the host's bytes reach the file system.
GpWChar* WidenFileName(const char* filename);

#endif
