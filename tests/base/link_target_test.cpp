#include "base/detail/link_target.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include <unistd.h>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zelvora::testing::TempDir;

// Relative targets are taken from the folder of the link that holds them, a chain is followed
// to its end, and a link that leads to no file yet gives the name a write would create.
TEST(FollowLinks, ToTheNameThatIsNoLink) {
    TempDir dir;
    fs::create_directories(dir / "results" / "old");
    zelvora::testing::writeFile(dir / "results" / "table.tsv", "a table\n");
    fs::create_symlink("results/table.tsv", dir / "existing");
    fs::create_symlink("results/new.tsv", dir / "dangling");
    fs::create_symlink("../later.tsv", dir / "results" / "up");       // relative to results/
    fs::create_symlink("results/up", dir / "chain");                   // chain -> results/up -> later.tsv
    fs::create_symlink(dir / "results" / "abs.tsv", dir / "absolute");
    fs::create_symlink("old/../deep.tsv", dir / "results" / "dotted");
    fs::create_symlink("nowhere/x.tsv", dir / "missing folder");
    const std::string at = dir.path.string() + "/";
    struct Case {
        std::string name, target;
    };
    const Case cases[] = {
        {at + "plain.tsv", at + "plain.tsv"},                     // no such file, no link
        {at + "results/table.tsv", at + "results/table.tsv"},     // a file
        {at + "results", at + "results"},                         // a folder
        {at + "existing", at + "results/table.tsv"},
        {at + "dangling", at + "results/new.tsv"},
        {at + "chain", at + "results/../later.tsv"},
        {at + "absolute", at + "results/abs.tsv"},
        {at + "results/dotted", at + "results/old/../deep.tsv"},
        {at + "missing folder", at + "nowhere/x.tsv"},            // its creation fails, not the following
    };
    for (const Case& c : cases) {
        std::string target;
        EXPECT_TRUE(zelvora::followLinks(c.name, target)) << c.name;
        EXPECT_EQ(target, c.target) << c.name;
    }
    // A name without a folder: a relative target stays relative to the working folder.
    const fs::path before = fs::current_path();
    fs::current_path(dir.path);
    std::string target;
    EXPECT_TRUE(zelvora::followLinks("dangling", target));
    EXPECT_EQ(target, "results/new.tsv");
    fs::current_path(before);
}

TEST(FollowLinks, RefusesALoop) {
    TempDir dir;
    fs::create_symlink("second", dir / "first");
    fs::create_symlink("first", dir / "second");
    fs::create_symlink("itself", dir / "itself");
    for (const char* name : {"first", "itself"}) {
        std::string target;
        errno = 0;
        EXPECT_FALSE(zelvora::followLinks((dir / name).string(), target)) << name;
        EXPECT_EQ(errno, ELOOP) << name;
    }
}

// The names of open descriptors, read as the system reads them, and the names that only look
// like them; a chain of links ends at such a name, whose link text is only the file's old name.
TEST(NamedDescriptor, ByTheNamesTheSystemGivesThem) {
    const std::string own = "/proc/" + std::to_string(getpid()) + "/fd/4";
    const std::pair<std::string, int> cases[] = {
        {"/dev/stdin", 0},        {"/dev/stdout", 1},       {"/dev/stderr", 2},
        {"/dev/fd/3", 3},         {"/dev//fd/./12", 12},    {"/proc/self/fd/3", 3},
        {"/proc/thread-self/fd/5", 5}, {own, 4},            {"/dev/fd/", -1},
        {"/dev/fd/3x", -1},       {"/dev/fd/3/more", -1},   {"/dev/fd/-1", -1},
        {"/proc/1/fd/3", getpid() == 1 ? 3 : -1},           {"/dev/null", -1},
        {"/dev/stdout.tsv", -1},
    };
    for (const auto& [name, descriptor] : cases) EXPECT_EQ(zelvora::namedDescriptor(name), descriptor) << name;
    TempDir dir;
    fs::create_symlink("/dev/stdout", dir / "out");
    fs::create_symlink("out", dir / "chain");
    std::string target;
    EXPECT_TRUE(zelvora::followLinks((dir / "chain").string(), target));
    EXPECT_EQ(target, "/dev/stdout");
}

} // namespace
