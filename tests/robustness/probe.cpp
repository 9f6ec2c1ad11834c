/*
 * Runs the load probe through the shell as a separate process and parses the first line it prints;
 * ran stays false if any step fails.
 */
#include "probe.h"

#include <cstdio>
#include <sstream>

Probe RunProbe(const std::string& path) {
    Probe probe;
    FILE* pipe = popen(("'" LOAD_PROBE "' '" + path + "'").c_str(), "r");
    if (!pipe) return probe;
    char line[256] = {};
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    // pclose stands first so the child is reaped even when nothing was read.
    if (pclose(pipe) != 0 || !read) return probe;
    std::istringstream in(line);
    std::string result;
    long rssBefore, rssAfter, vmBefore, vmAfter;
    if (in >> result >> probe.width >> probe.height >> probe.digest >> rssBefore >> rssAfter >> vmBefore >> vmAfter >>
        probe.milliseconds) {
        probe.ran = true;
        probe.camera = result == "camera";
        // Growth, not a total: 5000 before and 5300 after give 300.
        probe.residentKiB = rssAfter - rssBefore;
        probe.virtualKiB = vmAfter - vmBefore;
    }
    return probe;
}
