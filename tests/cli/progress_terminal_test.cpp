// The permutation test's progress bar as a user at a terminal sees it: the real binary with its
// standard error on a pseudo-terminal, its standard output on a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::TempDir;

struct TerminalRun {
    int exitStatus = -1;
    std::string terminal; // what reached the terminal, as the terminal received it
};

TerminalRun runOnTerminal(const std::vector<std::string>& arguments, const TempDir& dir) {
    std::vector<char*> argv;
    std::string binary = ZELVORA_BINARY;
    argv.push_back(binary.data());
    std::vector<std::string> words = arguments;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::string stdoutPath = (dir / "stdout").string();

    int terminal = -1;
    pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child == 0) {
        // Only standard error stays on the terminal.
        int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0 || chdir(dir.path.c_str()) != 0) _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    TerminalRun run;
    if (child < 0) return run;
    char buffer[4096];
    for (;;) {
        ssize_t n = read(terminal, buffer, sizeof buffer);
        if (n > 0) run.terminal.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break; // EIO once the child has gone and the terminal is closed
    }
    close(terminal);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

TEST(ProgressOnATerminal, BarRedrawnInPlaceEndsFullOnItsOwnLine) {
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    TerminalRun run = runOnTerminal({"run", "in.txt", "out.txt", "--permutation"}, dir);
    ASSERT_EQ(run.exitStatus, 0) << run.terminal;
    EXPECT_EQ(testing::readFile(dir / "stdout"), "");

    // Every drawing starts with a carriage return and overwrites the one before; the terminal
    // turns the final line feed into CR LF.
    const std::string& shown = run.terminal;
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), '\r');
    const std::string last = "zelvora: shuffles 10000/10000 [####################]";
    std::size_t lastDrawing = shown.rfind('\r', shown.size() - 3);
    ASSERT_NE(lastDrawing, std::string::npos);
    EXPECT_EQ(shown.compare(lastDrawing + 1, last.size(), last), 0) << shown.substr(lastDrawing);
    EXPECT_EQ(shown.substr(shown.size() - 2), "\r\n");
    EXPECT_EQ(shown.find('\n'), shown.size() - 1) << "more than one line";

    const std::regex drawing(R"(zelvora: shuffles +[0-9]+/10000 \[[#.]{20}\] +[0-9]+:[0-9]{2} elapsed, +([0-9]+:[0-9]{2}|-:--) left)");
    int drawings = 0;
    for (std::size_t at = 0; (at = shown.find('\r', at)) != std::string::npos && at + 1 < shown.size(); ++at) {
        if (shown[at + 1] == '\n') continue;
        std::size_t end = shown.find('\r', at + 1);
        std::string text = shown.substr(at + 1, end - at - 1);
        EXPECT_TRUE(std::regex_match(text, drawing)) << text;
        ++drawings;
    }
    EXPECT_GE(drawings, 2); // the empty bar at the start and the full one at the end
    // At most ten a second, with a few to spare for the first and the last.
    EXPECT_LE(drawings, 200);

    // The bar leaves the report as it is: all of it but the minutes taken, its last line.
    std::string report = testing::readFile(dir / "out.txt");
    std::string expected = testing::readFile(testing::fixturePath("example-permutation.report"));
    auto beforeLastLine = [](const std::string& text) { return text.substr(0, text.rfind('\n', text.size() - 2)); };
    EXPECT_EQ(beforeLastLine(report), beforeLastLine(expected));
}

TEST(ProgressOnATerminal, QuietDrawsNothing) {
    TempDir dir;
    std::filesystem::copy_file(testing::examplePath("lake-river-sea.txt"), dir / "in.txt");
    TerminalRun run = runOnTerminal({"run", "in.txt", "out.txt", "--permutation", "--quiet"}, dir);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.terminal, "");
}

// A message while the bar is drawn (here the reader's, before the test starts; a stopped test's
// reason the same way) is never glued to the bar.
TEST(ProgressOnATerminal, MessagesStandOnTheirOwnLines) {
    TempDir dir;
    std::filesystem::copy_file(testing::fixturePath("shuffle-lower-case.txt"), dir / "in.txt");
    TerminalRun run = runOnTerminal({"run", "in.txt", "out.txt", "--permutation"}, dir);
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.terminal.rfind("zelvora: Unknown character in nuc. seq. LINE 2 POS 0 CHAR a \r\n\r", 0), 0u)
        << run.terminal;
}

} // namespace
} // namespace zelvora
