// The program's dialogue and the order of one run.
#pragma once

namespace zelvora {

// Exit statuses of a run.
inline constexpr int EXIT_COMPLETED = 0;
inline constexpr int EXIT_FILE_NOT_OPENED = 1; // input not found, output not created, or output is the input
inline constexpr int EXIT_BAD_INPUT = 2;       // input file or console answer unusable
inline constexpr int EXIT_WRITE_FAILED = 3;    // the output file could not be written in full
inline constexpr int EXIT_TEST_FAILED = 4;     // the permutation test could not run

// Runs the whole dialogue on standard input and output; returns the exit status.
int runDriver();

} // namespace zelvora
