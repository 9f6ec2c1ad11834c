// Whatever the name, CreateCamera gives null or the picture of the file that
// name denotes, and nothing in a name is interpreted: no wildcards, no
// variables, no format directives, no home folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <stdexcept>

#include "camera_library.h"
#include "fixtures.h"

#ifdef _WIN32
#include <direct.h>
const char kSep = '\\';
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
const char kSep = '/';
#endif

namespace {

void MakeDir(const std::string& path) {
#ifdef _WIN32
    _mkdir(path.c_str());
#else
    mkdir(path.c_str(), 0700);
#endif
}

std::string Join(const std::string& dir, const std::string& name) { return dir + kSep + name; }

// Each file has a picture of its own size, so opening the wrong one shows.
struct NamedFile {
    std::string name;
    bool created;
    std::vector<unsigned char> frame;
};

NamedFile Make(const std::string& name, int width) {
    const fixtures::Image image = fixtures::Pattern(width, 2);
    try {
        fixtures::WriteTemp(name, fixtures::EncodePng(image));
        return {name, true, fixtures::ExpectedFrame(image)};
    } catch (const std::runtime_error&) {
        return {name, false, {}};  // a name this file system refuses
    }
}

// Named directly, each file gives its own picture, or null where the file
// system could not hold such a name.
TEST(BadNames, LiteralCharactersNameTheirOwnFile) {
    ASSERT_TRUE(Library().loaded());
    const char* names[] = {"100%.png", "%s%n%x%d.png", "%TEMP%.png", "$HOME.png", "a|b.png", "~.png",
                           "pic?.png", "pi*.png",      "semi;colon.png", "quote'd \"x\".png",
                           "\xC3\xA9t\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC.png"};
    int width = 1;
    for (const char* name : names) {
        const NamedFile file = Make(name, width++);
        EXPECT_EQ(Library().Frame(Join(fixtures::TempDir(), name)), file.frame) << name;
    }
}

// Names that look like patterns or references but denote no file.
TEST(BadNames, NothingInANameIsExpanded) {
    ASSERT_TRUE(Library().loaded());
    const std::string dir = fixtures::TempDir();
    Make("target.png", 3);
    Make("target1.png", 4);
#ifdef _WIN32
    _putenv_s("FILECAMERA_NAME_TEST", dir.c_str());
#else
    setenv("FILECAMERA_NAME_TEST", dir.c_str(), 1);
#endif
    const std::string names[] = {
        Join(dir, "target?.png"),   Join(dir, "target*.png"),        Join(dir, "target[1].png"),
        "%FILECAMERA_NAME_TEST%" + std::string(1, kSep) + "target.png",
        "$FILECAMERA_NAME_TEST" + std::string(1, kSep) + "target.png",
        "${FILECAMERA_NAME_TEST}" + std::string(1, kSep) + "target.png",
        Join(dir, "target.png") + "|cat", Join(dir, "%s"), Join(dir, "%n%n%n%n"),
    };
    for (const std::string& name : names) EXPECT_TRUE(Library().Frame(name).empty()) << name;
}

TEST(BadNames, DotDotIsThePathItSpells) {
    ASSERT_TRUE(Library().loaded());
    const std::string dir = fixtures::TempDir();
    const NamedFile target = Make("dots.png", 5);
    MakeDir(Join(dir, "sub"));
    const std::string base = dir.substr(dir.find_last_of(kSep) + 1);
    EXPECT_EQ(Library().Frame(Join(Join(Join(dir, "sub"), ".."), "dots.png")), target.frame);
    EXPECT_EQ(Library().Frame(Join(Join(Join(dir, ".."), base), "dots.png")), target.frame);
    // Through a folder that does not exist: Linux refuses the path, Windows
    // shortens it first; either way nothing but this file.
    const auto through = Library().Frame(Join(Join(dir, "missing"), Join("..", "dots.png")));
    EXPECT_TRUE(through.empty() || through == target.frame);
    EXPECT_TRUE(Library().Frame(Join(dir, "..")).empty());
}

// Names that cannot open a picture: null each time, and the library still
// works afterwards.
TEST(BadNames, UnopenableNamesGiveNull) {
    ASSERT_TRUE(Library().loaded());
    const std::string dir = fixtures::TempDir();
    const NamedFile good = Make("good.png", 6);
    MakeDir(Join(dir, "folder.png"));
    const std::string names[] = {
        "",
        Join(dir, "no-such-file.png"),
        dir,
        Join(dir, "folder.png"),
        std::string(1, kSep),
        std::string(4096, 'a'),
        Join(dir, std::string(300, 'b') + ".png"),  // longer than any file name component
        Join(dir, "good.png") + kSep,               // a file is not a folder
        std::string(70000, 'c'),
    };
    for (const std::string& name : names) {
        EXPECT_TRUE(Library().Frame(name).empty()) << name.substr(0, 80);
        EXPECT_EQ(Library().Frame(Join(dir, "good.png")), good.frame) << "after " << name.substr(0, 80);
    }
}

// A path of 4096 bytes or more that still spells a real file: the file's
// picture if the system opens it, null if the name is too long for it.
TEST(BadNames, VeryLongPathIsThePictureOrNull) {
    ASSERT_TRUE(Library().loaded());
    const NamedFile target = Make("long.png", 7);
    std::string path = fixtures::TempDir();
    while (path.size() < 4100) path += std::string(1, kSep) + ".";
    path = Join(path, "long.png");
    const auto frame = Library().Frame(path);
    EXPECT_TRUE(frame.empty() || frame == target.frame);
}

#ifndef _WIN32
// A FIFO with no writer, and devices that never end: null at once. A load
// stuck opening the FIFO is freed by a writer that comes and goes, so that
// the test fails instead of hanging.
TEST(BadNames, FilesThatAreNotRegularGiveNullAtOnce) {
    ASSERT_TRUE(Library().loaded());
    const std::string fifo = fixtures::TempPath("camera.fifo");
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& name : {fifo, std::string("/dev/zero"), std::string("/dev/urandom")}) {
        auto load = std::async(std::launch::async, [&] { return Library().Frame(name); });
        const bool returned = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        if (!returned) close(open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        EXPECT_TRUE(returned) << name << ": CreateCamera waited";
        EXPECT_TRUE(load.get().empty()) << name;
    }
    unlink(fifo.c_str());
}
#endif

}  // namespace
