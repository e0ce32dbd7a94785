#include "base/whole_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <utility>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zelvora::WholeFile;
using zelvora::testing::TempDir;

// The names in the folder, to see that no temporary file is left behind.
int filesIn(const fs::path& dir) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
    return count;
}

TEST(WholeFiles, SameFileByTheFileOrElseByItsPath) {
    TempDir dir;
    zelvora::testing::writeFile(dir / "report.txt", "report");
    fs::create_hard_link(dir / "report.txt", dir / "linked.txt");
    fs::create_directory(dir / "sub");
    fs::create_symlink("sub/later.tsv", dir / "dangling.tsv");
    const std::string at = dir.path.string();
    struct Case {
        std::string a, b;
        bool same;
    };
    const Case cases[] = {
        {at + "/report.txt", at + "/report.txt", true},
        {at + "/report.txt", at + "/sub/../report.txt", true},
        {at + "/report.txt", at + "/linked.txt", true},    // one file under two names
        {at + "/new.tsv", at + "/sub/../new.tsv", true},   // neither exists yet
        {at + "/new.tsv", at + "/./new.tsv", true},
        {at + "/report.txt", at + "/new.tsv", false},
        {at + "/new.tsv", at + "/sub/new.tsv", false},
        {at + "/sites.tsv", at + "/alleles.tsv", false},
        {"absent-table.tsv", "./absent-table.tsv", true}, // relative, and nothing of either exists
        {at + "/dangling.tsv", at + "/sub/later.tsv", true}, // a link to a file still to be made
        {at + "/dangling.tsv", at + "/later.tsv", false},
    };
    for (const Case& c : cases) EXPECT_EQ(zelvora::sameFile(c.a, c.b), c.same) << c.a << " " << c.b;
}

// Written in full: the table replaces the old file under its name, with a new file's
// permissions. While it is made it has no name, so a run that stops leaves nothing behind.
TEST(WholeFiles, AWholeTableReplacesTheOldOne) {
    TempDir dir;
    zelvora::testing::writeFile(dir / "sites.tsv", "an older table, longer than the new one\n");
    WholeFile table;
    table.name = (dir / "sites.tsv").string();
    ASSERT_TRUE(zelvora::openWholeFile(table));
    EXPECT_EQ(filesIn(dir.path), 1);
    EXPECT_TRUE(table.tempName.empty());
    // Until it is closed, the old table stands.
    std::fputs("site\n1\n", table.file);
    EXPECT_EQ(zelvora::testing::readFile(dir / "sites.tsv"), "an older table, longer than the new one\n");
    EXPECT_TRUE(zelvora::closeWholeFile(table, true));
    EXPECT_EQ(zelvora::testing::readFile(dir / "sites.tsv"), "site\n1\n");
    EXPECT_EQ(filesIn(dir.path), 1);
    const mode_t mask = umask(0);
    umask(mask);
    struct stat info {};
    ASSERT_EQ(stat((dir / "sites.tsv").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// A table whose writing failed, or a run that failed, leaves the old file as it was and no
// temporary file.
TEST(WholeFiles, AFailedTableLeavesTheOldOne) {
    for (bool discarded : {false, true}) {
        TempDir dir;
        zelvora::testing::writeFile(dir / "alleles.tsv", "old\n");
        WholeFile table;
        table.name = (dir / "alleles.tsv").string();
        ASSERT_TRUE(zelvora::openWholeFile(table));
        std::fputs("half a table", table.file);
        if (discarded) zelvora::discardWholeFile(table);
        else EXPECT_FALSE(zelvora::closeWholeFile(table, false));
        EXPECT_EQ(zelvora::testing::readFile(dir / "alleles.tsv"), "old\n") << discarded;
        EXPECT_EQ(filesIn(dir.path), 1) << discarded;
        zelvora::discardWholeFile(table); // a second time does nothing
    }
}

// A link stays a link, to the new table; a pipe (as /dev/stdout can be) is written straight and
// stays a pipe, with nothing left beside it.
TEST(WholeFiles, ALinkOrAPipeIsNotReplaced) {
    TempDir dir;
    fs::create_directory(dir / "tables");
    zelvora::testing::writeFile(dir / "tables" / "sites.tsv", "old\n");
    fs::create_symlink("tables/sites.tsv", dir / "link.tsv");
    WholeFile linked;
    linked.name = (dir / "link.tsv").string();
    ASSERT_TRUE(zelvora::openWholeFile(linked));
    std::fputs("new\n", linked.file);
    EXPECT_TRUE(zelvora::closeWholeFile(linked, true));
    EXPECT_TRUE(fs::is_symlink(dir / "link.tsv"));
    EXPECT_EQ(zelvora::testing::readFile(dir / "tables" / "sites.tsv"), "new\n");
    EXPECT_EQ(filesIn(dir.path), 2);
    EXPECT_EQ(filesIn(dir / "tables"), 1);

    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    const int reader = open((dir / "pipe").c_str(), O_RDONLY | O_NONBLOCK); // so that opening to write does not wait
    ASSERT_GE(reader, 0);
    WholeFile piped;
    piped.name = (dir / "pipe").string();
    ASSERT_TRUE(zelvora::openWholeFile(piped));
    std::fputs("site\n1\n", piped.file);
    EXPECT_TRUE(zelvora::closeWholeFile(piped, true));
    char text[16] = {};
    EXPECT_EQ(read(reader, text, sizeof text - 1), 7);
    close(reader);
    EXPECT_STREQ(text, "site\n1\n");
    EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
    EXPECT_EQ(filesIn(dir.path), 3);
}

// A link that leads to no file yet makes the table where it leads, its target relative to the
// link's folder, through a chain of links too; the links stay links.
TEST(WholeFiles, ALinkToNoFileYetMakesItsTarget) {
    TempDir dir;
    fs::create_directory(dir / "tables");
    fs::create_symlink("../results.tsv", dir / "tables" / "sites.tsv");
    fs::create_symlink("tables/sites.tsv", dir / "chain.tsv");
    for (const char* name : {"tables/sites.tsv", "chain.tsv"}) {
        fs::remove(dir / "results.tsv");
        WholeFile table;
        table.name = (dir / name).string();
        ASSERT_TRUE(zelvora::openWholeFile(table)) << name;
        std::fputs("site\n", table.file);
        EXPECT_TRUE(zelvora::closeWholeFile(table, true)) << name;
        EXPECT_EQ(zelvora::testing::readFile(dir / "results.tsv"), "site\n") << name;
        EXPECT_TRUE(fs::is_symlink(dir / "tables" / "sites.tsv"));
        EXPECT_TRUE(fs::is_symlink(dir / "chain.tsv"));
        EXPECT_EQ(filesIn(dir.path), 3);
        EXPECT_EQ(filesIn(dir / "tables"), 1);
    }
}

// Nothing is made, and errno says why, for the message's reason.
TEST(WholeFiles, NoTableWhereNoneCanBeMade) {
    TempDir dir;
    fs::create_directory(dir / "folder");
    fs::create_symlink("no such folder/sites.tsv", dir / "lost.tsv");
    fs::create_symlink("loop.tsv", dir / "loop.tsv");
    const std::pair<fs::path, int> cases[] = {
        {dir / "no such folder" / "sites.tsv", ENOENT},
        {dir / "folder", EISDIR},
        {dir / "lost.tsv", ENOENT},
        {dir / "loop.tsv", ELOOP},
    };
    for (const auto& [name, error] : cases) {
        WholeFile table;
        table.name = name.string();
        errno = 0;
        EXPECT_FALSE(zelvora::openWholeFile(table)) << name;
        EXPECT_EQ(errno, error) << name;
        EXPECT_EQ(table.file, nullptr);
        EXPECT_TRUE(table.tempName.empty());
    }
    EXPECT_EQ(filesIn(dir.path), 3);
    EXPECT_EQ(filesIn(dir / "folder"), 0);
    EXPECT_TRUE(fs::is_symlink(dir / "lost.tsv"));
}

} // namespace
