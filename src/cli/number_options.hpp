// Whole-number options checked as text, before CLI11 converts them: its own messages say "not in
// range" for a word that is no number at all and give no range for a number past its type.
#pragma once

#include <CLI/CLI.hpp>

namespace zelvora {

// A whole number from `lowest` to `highest`; the message says which of the two it is not.
CLI::Validator wholeNumberIn(long long lowest, long long highest);

} // namespace zelvora
