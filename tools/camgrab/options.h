// camgrab's command line.
#ifndef CAMGRAB_OPTIONS_H
#define CAMGRAB_OPTIONS_H

#include <string>
#include <vector>

namespace camgrab {

struct Options {
    std::string picture;      // the test card unless pictureGiven
    bool pictureGiven = false;  // an empty name given is a name to try
    std::string library;      // empty: the one beside camgrab
    std::string save;         // a .bmp or .png file to write the frame to
    std::string raw;          // a file for the bare frame bytes
    int grabs = 100;          // timed grabs
    bool info = false;
    bool json = false;
    bool help = false;
    bool version = false;
};

// Fills options from the arguments after the program's name; on a usage
// error returns false and says why.
bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

// The --help text.
std::string HelpText();

}  // namespace camgrab

#endif
