// Runs load_probe on one file and reads back what it printed.
#ifndef FILECAMERA_TESTS_PROBE_H
#define FILECAMERA_TESTS_PROBE_H

#include <string>

struct Probe {
    bool ran = false;  // the probe ran to its end and its line made sense
    bool camera = false;
    int width = 0, height = 0;
    std::string digest;      // of the frame, 16 hex digits; zeros for null
    long residentKiB = -1;   // growth of the peak resident size during the load
    long virtualKiB = -1;    // growth of the peak virtual size
    long milliseconds = -1;  // the CreateCamera call
};

Probe RunProbe(const std::string& path);

#endif
