// The permutation test's reread of the input after the first pass, and one shuffle run as the
// permutation loop runs it, for the tests of the shuffle file and of its tally.
#pragma once

#include <memory>
#include <string>

#include "permutation/shuffle.hpp"
#include "support/first_pass.hpp"

namespace zelvora::testing {

// The first pass of the run, then the permutation test's own reread of the input.
struct LoadedInput {
    FirstPass first;
    std::unique_ptr<ShuffledData> data = std::make_unique<ShuffledData>();
    const PopulationList& populations() const { return first.populations(); }
};

// A fatal test failure when the file cannot be read or reread.
void loadInput(const std::string& path, LoadedInput& input);

struct ShuffleOutcome {
    std::string text;    // the shuffle file as written
    std::string console; // what the tally printed
    long unknown = 0;    // the unknown characters it met, which the loop reports for the first shuffle
};

// One shuffle as the permutation loop runs it: cleared tally, shuffle file, tally, close.
ShuffleOutcome runShuffle(int permNo, LoadedInput& input);

// The tally that the lines of a shuffle file call for, a population for each run of equal names
// and an unknown character counted as missing, against the one the shuffle left in input.data.
void expectTallyMatches(const std::string& text, const LoadedInput& input, int permNo);

} // namespace zelvora::testing
