// Whole-number options checked as text, before CLI11 converts them: its own messages say "not in
// range" for a word that is no number at all and give no range for a number past its type.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zelvora {

// A whole number from `lowest` to `highest`; the message says which of the two it is not.
CLI::Validator wholeNumberIn(long long lowest, long long highest);

// A number from `lowest` to `highest`, said as `range` ("0 to 0.5"); the help shows the option's
// own name for its value and the range in its text, not CLI11's "X:FLOAT in [0 - 0.5]".
CLI::Validator numberIn(double lowest, double highest, const std::string& range);

} // namespace zelvora
