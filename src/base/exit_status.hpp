// Exit statuses of a run, shared by the dialogue and the command line.
#pragma once

namespace zelvora {

inline constexpr int EXIT_COMPLETED = 0;
inline constexpr int EXIT_FILE_NOT_OPENED = 1; // input not found, output not created, or output is the input
inline constexpr int EXIT_BAD_INPUT = 2;       // input file or console answer unusable
inline constexpr int EXIT_WRITE_FAILED = 3;    // the output file could not be written in full
inline constexpr int EXIT_TEST_FAILED = 4;     // the permutation test could not run
inline constexpr int EXIT_USAGE = 64;          // the command line cannot be parsed (sysexits' EX_USAGE)
inline constexpr int EXIT_UNEXPECTED = 70;     // a failure nothing above foresaw, memory exhausted say (EX_SOFTWARE)

} // namespace zelvora
