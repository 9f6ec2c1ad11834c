// Why a file gave no camera, as far as camgrab can tell by itself: the library
// only ever answers null.
#ifndef CAMGRAB_DIAGNOSIS_H
#define CAMGRAB_DIAGNOSIS_H

#include <string>

namespace camgrab {

// A short phrase, e.g. "no such file", "a directory", "a 640 x 480 PNG file
// that could not be decoded".
std::string DescribeFile(const std::string& path);

}  // namespace camgrab

#endif
