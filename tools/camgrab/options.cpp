#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <climits>

#include "frame_files.h"

namespace camgrab {
namespace {

bool ParseCount(const std::string& text, int& value) {
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long n = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0' || n > INT_MAX) return false;
    value = static_cast<int>(n);
    return true;
}

// Splits "--name=value" so that both "--name value" and "--name=value" work.
void SplitInline(std::string& arg, std::string& value, bool& hasValue) {
    const size_t eq = arg.find('=');
    hasValue = arg.compare(0, 2, "--") == 0 && eq != std::string::npos;
    if (hasValue) {
        value = arg.substr(eq + 1);
        arg.erase(eq);
    }
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    bool grabsGiven = false;
    bool optionsEnded = false;
    const size_t argc = args.size();
    for (size_t i = 0; i < argc; ++i) {
        std::string arg = args[i];
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            if (options.pictureGiven) {
                error = "one picture at most (got '" + options.picture + "' and '" + arg + "')";
                return false;
            }
            options.picture = arg;
            options.pictureGiven = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        SplitInline(arg, value, hasValue);
        const bool takesValue = arg == "--library" || arg == "--save" || arg == "--raw" || arg == "--grabs";
        if (hasValue && !takesValue) {
            error = arg + " takes no value";
            return false;
        }
        if (takesValue && !hasValue) {
            if (i + 1 == argc) {
                error = arg + " needs a value";
                return false;
            }
            value = args[++i];
        }
        if (takesValue && value.empty()) {
            error = arg + " needs a value";
            return false;
        }
        if (arg == "--") optionsEnded = true;
        else if (arg == "--help" || arg == "-h") options.help = true;
        else if (arg == "--info") options.info = true;
        else if (arg == "--version") options.version = true;
        else if (arg == "--json") options.json = true;
        else if (arg == "--library") options.library = value;
        else if (arg == "--raw") options.raw = value;
        else if (arg == "--save") {
            if (FormatForName(value) == SaveFormat::Unknown) {
                error = "--save writes .bmp or .png files, not '" + value + "'";
                return false;
            }
            options.save = value;
        } else if (arg == "--grabs") {
            if (!ParseCount(value, options.grabs)) {
                error = "--grabs needs a whole number from 0, not '" + value + "'";
                return false;
            }
            grabsGiven = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    // --info describes the camera; it times grabs only when asked to.
    if (options.info && !grabsGiven) options.grabs = 0;
    return true;
}

std::string HelpText() {
    return
        "usage: camgrab [options] [PICTURE]\n"
        "\n"
        "Loads the FileCamera library at run time, makes a camera on PICTURE and\n"
        "grabs frames from it, as a host application does. Without PICTURE it\n"
        "shows the shipped test card, ../share/filecamera/testcard.png from the\n"
        "folder camgrab is in (or testcard.png in that folder, as in the build\n"
        "tree); an empty PICTURE (\"\") is a name like any other.\n"
        "\n"
        "By default it prints the frame's size and bytes, grabs 100 frames and\n"
        "prints how many grabs a second that makes.\n"
        "\n"
        "options:\n"
        "  --info            print size, frame bytes and load time, and whether the\n"
        "                    file says its picture is stored turned or mirrored;\n"
        "                    time no grabs unless --grabs is given\n"
        "  --grabs N         time N grabs (default 100; 0 times none)\n"
        "  --save FILE       write the frame as a picture: FILE.bmp (24-bit BMP)\n"
        "                    or FILE.png (24-bit PNG), chosen by the extension\n"
        "  --raw FILE        write the bare frame bytes: rows top first, B G R per\n"
        "                    pixel, no padding (width * height * 3 bytes)\n"
        "  --json            print one JSON object (UTF-8) instead of text: file,\n"
        "                    library, width, height, frame_bytes, orientation (as\n"
        "                    --info says it, or null), load_ms, grabs,\n"
        "                    grabs_per_second (null without grabs); on failure,\n"
        "                    error: {code, message}, code one of\n"
        "                    library_not_loaded, no_camera, camera_inconsistent,\n"
        "                    write_failed\n"
        "  --library PATH    load this library instead of the one beside camgrab\n"
        "  --version         print camgrab's version and the library's\n"
        "  --help, -h        show this help\n"
        "  --                end of options\n"
        "\n"
        "Results go to standard output, errors to standard error. When the\n"
        "library gives no camera, camgrab says so in one line and adds what it\n"
        "finds out about the file itself.\n"
        "\n"
        "exit status:\n"
        "  0  a frame was grabbed (and every file asked for was written)\n"
        "  1  no camera: the library could not be loaded or gave null\n"
        "  2  usage error\n"
        "  3  a frame was grabbed but --save or --raw could not write its file\n";
}

}  // namespace camgrab
