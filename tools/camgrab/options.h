// camgrab's command line.
#ifndef CAMGRAB_OPTIONS_H
#define CAMGRAB_OPTIONS_H

#include <string>

namespace camgrab {

struct Options {
    std::string picture;      // empty: the test card
    std::string library;      // empty: the one beside camgrab
    std::string save;         // a .bmp or .png file to write the frame to
    std::string raw;          // a file for the bare frame bytes
    int grabs = 100;          // timed grabs
    bool info = false;
    bool json = false;
    bool help = false;
};

// Fills options from argv; on a usage error returns false and says why.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);

// The --help text.
std::string HelpText();

}  // namespace camgrab

#endif
