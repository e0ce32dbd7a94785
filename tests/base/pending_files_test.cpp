#include "base/pending_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "base/file_commit.hpp"
#include "base/whole_file.hpp"
#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using zelvora::WholeFile;
using zelvora::testing::TempDir;

int filesIn(const fs::path& dir) {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
    return count;
}

WholeFile opened(const fs::path& name, const char* text) {
    WholeFile file;
    file.name = name.string();
    EXPECT_TRUE(zelvora::openWholeFile(file));
    std::fputs(text, file.file);
    return file;
}

// A run that ends without naming its files leaves none of them, and the old file of a name as it
// was; the files it named stay named.
TEST(PendingFiles, RemoveWhatWasNotNamed) {
    TempDir dir;
    zelvora::testing::writeFile(dir / "table.tsv", "old table");
    WholeFile table = opened(dir / "table.tsv", "new table");
    WholeFile report = opened(dir / "report.txt", "new report");
    WholeFile named = opened(dir / "named.tsv", "named");
    {
        zelvora::PendingFiles pending;
        for (WholeFile* file : {&table, &named}) zelvora::guardFile(pending, *file);
        zelvora::guardReport(pending, report);
        ASSERT_TRUE(zelvora::showWholeFile(report, ".incomplete"));
        zelvora::addToCommit(pending.commit, named, true);
        ASSERT_TRUE(zelvora::commitFiles(pending.commit));
    }
    EXPECT_EQ(zelvora::testing::readFile(dir / "table.tsv"), "old table");
    EXPECT_EQ(zelvora::testing::readFile(dir / "named.tsv"), "named");
    EXPECT_FALSE(fs::exists(dir / "report.txt"));
    EXPECT_FALSE(fs::exists(dir / "report.txt.incomplete"));
    EXPECT_EQ(filesIn(dir.path), 2);
}

// An exception nothing foresaw leaves the report as a signal would: shown as unfinished, with
// what it holds so far; every other file is removed, those being named together included.
TEST(PendingFiles, LeaveAShownReportToAnException) {
    TempDir dir;
    WholeFile report = opened(dir / "report.txt", "F-statistics");
    WholeFile table = opened(dir / "sites.tsv", "sites");
    try {
        zelvora::PendingFiles pending;
        zelvora::guardReport(pending, report);
        zelvora::guardFile(pending, table);
        ASSERT_TRUE(zelvora::showWholeFile(report, ".incomplete"));
        zelvora::addToCommit(pending.commit, table, true);
        throw std::runtime_error("unforeseen");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(zelvora::testing::readFile(dir / "report.txt.incomplete"), "F-statistics");
    EXPECT_FALSE(fs::exists(dir / "sites.tsv"));
    EXPECT_EQ(filesIn(dir.path), 1);
}

} // namespace
