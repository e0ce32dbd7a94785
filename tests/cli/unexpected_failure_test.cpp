// A failure that none of the program's own messages foresaw, an exception that reached main, is
// one line and a status of its own (70), never an abort with a trace of the library's.
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "cli/command_line.hpp"
#include "base/exit_status.hpp"
#include "support/test_support.hpp"

namespace zelvora {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::TempDir;

// What is said of each kind of exception (here in the dialogue's form, the mode a test starts in).
TEST(UnexpectedFailure, OneLineForEachKind) {
    struct Case {
        std::exception_ptr failure;
        std::string line;
    };
    const Case cases[] = {
        {std::make_exception_ptr(std::bad_alloc()), "->Not enough memory to go on\n"},
        {std::make_exception_ptr(std::runtime_error("a clock that went back")),
         "->Unexpected failure: a clock that went back\n"},
        {std::make_exception_ptr(42), "->Unexpected failure\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(reportUnexpectedFailure(c.failure), EXIT_UNEXPECTED);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
    }
}

// A TMPDIR that is no folder, with a targets file that needs its cleaned copy there, threw from
// the standard library past main (an abort, status 134). Whatever the importer makes of such a
// TMPDIR, the program ends with a status it documents, every line it prints is one of its own,
// and the output is whole or absent.
TEST(UnexpectedFailure, NeverAnAbortThroughTheRealBinary) {
    TempDir dir;
    testing::writeFile(dir / "targets.tsv", "chr7\t100000\t150000\n# a comment\n\nchr7\t160000\t170000\n");
    testing::writeFile(dir / "plain-file", "not a folder\n");
    for (const std::string& tmpdir : {(dir / "no such folder").string(), (dir / "plain-file").string()}) {
        fs::remove(dir / "input.txt");
        RunResult run = testing::runProgram(
            "", dir.path, "env TMPDIR='" + tmpdir + "'",
            {"import-vcf", testing::examplePath("char-lakes.vcf.gz"), "--populations",
             testing::examplePath("char-lakes-populations.tsv"), "--targets", "targets.tsv", "-o", "input.txt"});
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1 || run.exitStatus == 2 || run.exitStatus == 3 ||
                    run.exitStatus == 70)
            << tmpdir << ": " << run.exitStatus << "\n" << run.errors;
        EXPECT_FALSE(run.errors.empty()) << tmpdir;
        for (std::size_t start = 0; start < run.errors.size(); start = run.errors.find('\n', start) + 1)
            EXPECT_EQ(run.errors.compare(start, 9, "zelvora: "), 0) << tmpdir << "\n" << run.errors;
        if (run.exitStatus != 0) {
            EXPECT_FALSE(fs::exists(dir / "input.txt")) << tmpdir;
        }
        EXPECT_EQ(run.console, "") << tmpdir;
    }
}

} // namespace
} // namespace zelvora
