// Writing a grabbed frame (packed B,G,R, rows top first, no padding) to files.
#ifndef CAMGRAB_FRAME_FILES_H
#define CAMGRAB_FRAME_FILES_H

#include <string>
#include <vector>

namespace camgrab {

enum class SaveFormat { Unknown, Bmp, Png };

// By the file name's extension, in any case.
SaveFormat FormatForName(const std::string& name);

struct Frame {
    int width = 0, height = 0;
    std::vector<unsigned char> bytes;  // width * height * 3
};

// Each returns false when the file cannot be written completely.
bool WriteRaw(const std::string& path, const Frame& frame);
bool WriteBmp(const std::string& path, const Frame& frame);
bool WritePng(const std::string& path, const Frame& frame);

}  // namespace camgrab

#endif
