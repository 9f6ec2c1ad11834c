// Why a file gave no camera, as far as camgrab can find out: the library only
// ever answers null.
#ifndef CAMGRAB_DIAGNOSIS_H
#define CAMGRAB_DIAGNOSIS_H

#include <string>

namespace camgrab {

// A short phrase, e.g. "no such file", "a directory", "a PNG file cut short
// (the file ends before its picture does)". On Linux the library's own
// decoders give the reason; on Windows only the header's stated size is known.
std::string DescribeFile(const std::string& path);

}  // namespace camgrab

#endif
