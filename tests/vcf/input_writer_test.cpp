// The importer's all-or-nothing writer and the names it is given: a file, or a link to one.
#include "vcf/detail/input_writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const std::string WRITTEN = "Two sites\n2\n2\n100 200\nlake AR\nsea GG\n";

ImportedSites twoSites() {
    ImportedSites sites;
    sites.sitePos = {100, 200};
    sites.column = {"AG", "RG"};
    return sites;
}

int namesIn(const fs::path& dir) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
    return count;
}

// A link stays a link: the input replaces the file it leads to or, where it leads to no file
// yet, creates it; a relative target is taken from the link's folder, through a chain too.
TEST(InputWriter, WritesWhereALinkLeads) {
    TempDir dir;
    fs::create_directory(dir / "inputs");
    testing::writeFile(dir / "inputs" / "old.txt", "an older input\n");
    fs::create_symlink("inputs/old.txt", dir / "existing.txt");
    fs::create_symlink("../new.txt", dir / "inputs" / "up.txt");
    fs::create_symlink("inputs/up.txt", dir / "chain.txt");
    const std::pair<const char*, fs::path> cases[] = {
        {"existing.txt", dir / "inputs" / "old.txt"},
        {"chain.txt", dir / "new.txt"},
    };
    for (const auto& [name, target] : cases) {
        ImportFault fault;
        EXPECT_TRUE(writeInputFile((dir / name).string(), "Two sites", {"lake", "sea"}, twoSites(), fault))
            << name << ": " << fault.text;
        EXPECT_EQ(testing::readFile(target), WRITTEN) << name;
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink(dir / "inputs" / "up.txt"));
    EXPECT_EQ(namesIn(dir.path), 4);
    EXPECT_EQ(namesIn(dir / "inputs"), 2);
}

// Where no file can be made, status 1 with the system's reason, and nothing is left behind.
TEST(InputWriter, RefusesALinkThatLeadsNowhereItCanWrite) {
    TempDir dir;
    fs::create_symlink("absent/input.txt", dir / "lost.txt");
    fs::create_symlink("loop.txt", dir / "loop.txt");
    const std::pair<const char*, std::string> cases[] = {
        {"lost.txt", "could not be created: No such file or directory"},
        {"loop.txt", "could not be created: Too many levels of symbolic links"},
    };
    for (const auto& [name, reason] : cases) {
        ImportFault fault;
        const std::string path = (dir / name).string();
        EXPECT_FALSE(writeInputFile(path, "Two sites", {"lake", "sea"}, twoSites(), fault)) << name;
        EXPECT_EQ(fault.status, IMPORT_FILE_NOT_OPENED) << name;
        EXPECT_EQ(fault.text, "the output file " + path + " " + reason);
        EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
    }
    EXPECT_EQ(namesIn(dir.path), 2);
}

// A pipe (as /dev/stdout or /dev/null, a file that is no regular file) is written straight:
// renamed onto, it would have become a plain file in its place.
TEST(InputWriter, WritesStraightIntoAPipeAndLeavesItAPipe) {
    TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reading end is open first, so that opening the writing end does not wait; the text is
    // far smaller than a pipe holds.
    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    ImportFault fault;
    EXPECT_TRUE(writeInputFile(fifo.string(), "Two sites", {"lake", "sea"}, twoSites(), fault)) << fault.text;
    std::string received(4096, '\0');
    const ssize_t length = read(reader, received.data(), received.size());
    close(reader);
    received.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    EXPECT_EQ(received, WRITTEN);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(namesIn(dir.path), 1);
}

} // namespace
} // namespace zelvora
