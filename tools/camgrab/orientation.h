// How a JPEG (in its Exif block) or a TIFF says its picture is stored: turned
// or mirrored relative to the scene. Neither the library nor GDI+ applies it,
// so camgrab --info tells the user why the frame looks turned.
#ifndef CAMGRAB_ORIENTATION_H
#define CAMGRAB_ORIENTATION_H

#include <string>

namespace camgrab {

// The orientation tag of a JPEG's Exif block or a TIFF's first directory
// (1 to 8 when valid); 0 when the file has none camgrab can read.
int StoredOrientation(const std::string& path);

// What orientation 2 to 8 means for the frame, as one phrase; empty for 0
// and 1.
std::string OrientationNote(int orientation);

}  // namespace camgrab

#endif
