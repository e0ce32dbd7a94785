/*
 * Checks the pool of scratch files by what its calls return: a stream or null from opening, and
 * the number of files closed from closing all. The open files are state shared between tests, so
 * each test first closes whatever an earlier one left, or its counts could be too high.
 */
#include "permutation/scratch_files.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "support/test_support.hpp"

namespace {

namespace support = zelvora::testing;

TEST(ScratchFiles, CloseAllCountsTheFilesStillOpen) {
    zelvora::closeAllScratchFiles();
    std::FILE* a = zelvora::openScratchFile();
    std::FILE* b = zelvora::openScratchFile();
    std::FILE* c = zelvora::openScratchFile();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_NE(c, nullptr);
    // A set drops duplicates, so size 3 means no stream was handed out twice.
    EXPECT_EQ((std::set<std::FILE*>{a, b, c}).size(), 3U);
    zelvora::closeScratchFile(b);
    zelvora::closeScratchFile(nullptr); // no file: nothing to close
    // Three opened less the one closed singly leaves 2; the null close changes nothing.
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 2);
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 0);
    // A closed slot is free again.
    std::FILE* d = zelvora::openScratchFile();
    ASSERT_NE(d, nullptr);
    zelvora::closeScratchFile(d);
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 0);
}

TEST(ScratchFiles, AreAnonymousAndOpenForUpdate) {
    zelvora::closeAllScratchFiles();
    std::FILE* file = zelvora::openScratchFile();
    ASSERT_NE(file, nullptr);
    // No name on the disk from the start, so nothing is left behind whatever ends the run.
    struct stat info {};
    ASSERT_EQ(fstat(fileno(file), &info), 0);
    EXPECT_EQ(info.st_nlink, 0U);
    std::fprintf(file, "   0.500000 123.456789\n");
    EXPECT_EQ(support::streamText(file), "   0.500000 123.456789\n");
    EXPECT_EQ(zelvora::closeAllScratchFiles(), 1);
}

TEST(ScratchFiles, NoMoreThanTheTableHolds) {
    zelvora::closeAllScratchFiles();
    // The streams are not kept, so only closing all can release them.
    for (int k = 1; k <= zelvora::MAX_SCRATCH_FILES; ++k) ASSERT_NE(zelvora::openScratchFile(), nullptr) << k;
    EXPECT_EQ(zelvora::openScratchFile(), nullptr);
    // The refused open adds nothing to the count.
    EXPECT_EQ(zelvora::closeAllScratchFiles(), zelvora::MAX_SCRATCH_FILES);
}

} // namespace
