// The command-line encoders and decoders of the codec packages, run by the
// tests that hold the stand-in's newer formats to each decoder's own output.
#ifndef FILECAMERA_TESTS_CODEC_TOOLS_H
#define FILECAMERA_TESTS_CODEC_TOOLS_H

#include <string>

#include "fixtures.h"

namespace tools {

using fixtures::Bytes;
using fixtures::Image;

// Runs a command line with its output discarded: true when it exits 0.
bool Run(const std::string& command);

// Writes the picture to TempDir()/name as a PNG, without alpha when every
// pixel is opaque: 8 bits a sample, or 16
// (each sample times 257, plus `low` in the lowest bits, so that a 10- or
// 12-bit encoder keeps more than 8 bits).
std::string WritePng(const std::string& name, const Image& image);
std::string WritePng16(const std::string& name, const Image& image, uint16_t low);

// A PNG a tool wrote, as straight 8-bit RGBA; 16-bit samples keep their high
// byte. Empty (0 x 0) when it cannot be read.
Image ReadPng(const std::string& path);

// What a command wrote to `output` (a path under TempDir()); empty when the
// command failed.
Bytes Output(const std::string& command, const std::string& output);

}  // namespace tools

#endif
