/*
 * Forks the binary with two pipes in place of its standard input and output and a file for its
 * standard error, then lets the caller alternate between writes and bounded waits. Everything read
 * is appended to one string, and a position in it marks how far the waits have matched. Finishing
 * closes the input, drains the output and reaps the child; the destructor kills and reaps a child
 * that was not finished.
 */
#include "support/interactive_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

#include "support/test_support.hpp"

namespace zelvora::testing {

InteractiveRun::InteractiveRun(const std::filesystem::path& workDir,
                               const std::vector<std::pair<std::string, std::string>>& environment) {
    // A write to a program that has ended must fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    errorFile = workDir / ".stderr";
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe failed");
    child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // The program starts with the dispositions a shell gives it.
        for (int number : {SIGPIPE, SIGINT, SIGTERM, SIGXFSZ}) std::signal(number, SIG_DFL);
        // A mask of blocked signals survives exec, so a signal blocked in the test would otherwise
        // stay blocked in the program.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Opened before chdir, so that a relative workDir still names the same file.
        int err = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (chdir(workDir.c_str()) != 0 || err < 0) _exit(126);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // While the child held in[1], a write end of its own standard input, it would never see
        // end of file there.
        for (int fd : {in[0], in[1], out[0], out[1], err}) close(fd);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execl(ZELVORA_BINARY, ZELVORA_BINARY, static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and stream buffers copied
        // from the test.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toProgram = in[1];
    fromProgram = out[0];
    // Without close-on-exec, a program started later would inherit the write end and keep this
    // child's input open after closeInput.
    fcntl(toProgram, F_SETFD, FD_CLOEXEC);
    fcntl(fromProgram, F_SETFD, FD_CLOEXEC);
}

InteractiveRun::~InteractiveRun() {
    closeInput();
    if (fromProgram >= 0) close(fromProgram);
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

bool InteractiveRun::readSome(int milliseconds) {
    if (fromProgram < 0) return false;
    pollfd ready{fromProgram, POLLIN, 0};
    // A timeout and an interrupted poll both count as nothing yet, which leaves it to the callers'
    // deadlines to stop.
    if (poll(&ready, 1, milliseconds) <= 0) return true; // nothing yet
    char buffer[65536];
    ssize_t n = read(fromProgram, buffer, sizeof buffer);
    if (n <= 0) {
        close(fromProgram);
        fromProgram = -1;
        return false;
    }
    output.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool InteractiveRun::waitFor(const std::string& text, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        std::size_t at = output.find(text, searchedUpTo);
        if (at != std::string::npos) {
            // Two waits for one prompt need two prints of it: in "a? a?" the first wait for "a?"
            // leaves the position at 2, the second finds the text at 3 and leaves 5.
            searchedUpTo = at + text.size();
            return true;
        }
        if (std::chrono::steady_clock::now() > deadline || !readSome(100))
            return output.find(text, searchedUpTo) != std::string::npos;
    }
}

bool InteractiveRun::send(const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(toProgram, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool InteractiveRun::sendRepeated(char byte, std::uint64_t count) {
    const std::string block(1 << 20, byte);
    for (std::uint64_t left = count; left > 0;) {
        const std::uint64_t now = left < block.size() ? left : block.size();
        // For a count of 2,500,000 this sends two blocks of 1,048,576 bytes and then the remaining
        // 402,848.
        if (!send(now == block.size() ? block : block.substr(0, now))) return false;
        left -= now;
        // Keep the console moving, so that a program that writes much never waits on the test.
        if (output.size() < (1u << 20)) readSome(0);
    }
    return true;
}

void InteractiveRun::signal(int number) const { kill(child, number); }

void InteractiveRun::closeInput() {
    if (toProgram >= 0) close(toProgram);
    toProgram = -1;
}

Ending InteractiveRun::finish(int seconds) {
    closeInput();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (readSome(100)) {
        // The kill does not leave the loop: reading goes on to the end of the pipe, and the ending
        // then carries SIGKILL.
        if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL); // a hang fails, not blocks
    }
    int status = 0;
    waitpid(child, &status, 0);
    // Once reaped, the id may be given to another process, which the destructor must not kill.
    child = -1;
    if (WIFSIGNALED(status)) return {-1, WTERMSIG(status)};
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0};
}

std::string InteractiveRun::errors() const { return readFile(errorFile); }

} // namespace zelvora::testing
