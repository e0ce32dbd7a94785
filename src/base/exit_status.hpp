// The program's exit statuses, the one list every command ends with (the dialogue, `run`,
// `gather` and `import-vcf`), and the failure a step hands back with its status and reason.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace zelvora {

inline constexpr int EXIT_COMPLETED = 0;
inline constexpr int EXIT_FILE_NOT_OPENED = 1; // input not found, output not created, or output is the input
inline constexpr int EXIT_BAD_INPUT = 2;       // input file or console answer unusable
inline constexpr int EXIT_WRITE_FAILED = 3;    // the output file could not be written in full
inline constexpr int EXIT_TEST_FAILED = 4;     // the permutation test could not run
inline constexpr int EXIT_USAGE = 64;          // the command line cannot be parsed (sysexits' EX_USAGE)
inline constexpr int EXIT_UNEXPECTED = 70;     // a failure nothing above foresaw, memory exhausted say (EX_SOFTWARE)

// Why a step could not go on: its exit status and, when the step has not said it already, the
// reason in the user's words (without the program's prefix), with the system's own reason where
// a file could not be opened or made (said on a line of its own). EXIT_COMPLETED: it did not fail.
struct Failure {
    int status = EXIT_COMPLETED;
    std::string text;
    std::string systemReason;

    Failure() = default;
    Failure(int failedStatus, std::string reason = {}, std::string system = {})
        : status(failedStatus), text(std::move(reason)), systemReason(std::move(system)) {}
};

inline bool failed(const Failure& failure) { return failure.status != EXIT_COMPLETED; }

// A failure of `status` whose reason is formatted as printf formats it.
[[gnu::format(printf, 2, 3)]] Failure failureOf(int status, const char* format, ...);

// The same, its reason cut at `maxBytes` bytes where a fixed buffer of the earlier versions cut
// it (the messages and the report give it so).
[[gnu::format(printf, 3, 4)]] Failure failureCutAt(std::size_t maxBytes, int status, const char* format, ...);

// "The file NAME could not be created" (or "opened"), with the system's reason for errno `error`.
Failure fileNotMade(const std::string& name, const char* what, int error);

} // namespace zelvora
