#ifndef FILECAMERA_TESTS_STDERR_CAPTURE_H
#define FILECAMERA_TESTS_STDERR_CAPTURE_H

#include <unistd.h>

#include <cstdio>
#include <string>

#include "fixtures.h"

namespace fixtures {

// What work writes to the process's standard error while it runs.
template <typename Work>
std::string StderrOf(Work work) {
    const std::string path = TempDir() + "/stderr.txt";
    std::fflush(stderr);
    const int saved = dup(2);
    FILE* capture = std::fopen(path.c_str(), "w");
    dup2(fileno(capture), 2);
    work();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(capture);
    const Bytes written = ReadFile(path);
    return std::string(written.begin(), written.end());
}

}  // namespace fixtures

#endif
