#ifndef FILECAMERA_TESTS_CORPUS_FILES_H
#define FILECAMERA_TESTS_CORPUS_FILES_H

#include <string>
#include <vector>

// The picture files of the corpus, as paths relative to it with '/' between
// folders, sorted: everything but references, licences and notes.
std::vector<std::string> CorpusPictures(const std::string& corpus);

// A file name for a corpus path's frame: its folders joined with '#'.
std::string FrameKey(const std::string& relative);

#endif
