// Hints for options that are not this program's: the spellings other tools of the field use for
// filters this program has under names of its own.
#pragma once

#include <string>
#include <vector>

namespace zelvora {

// This program's option for an option of another tool of the field (`--maf` -> `--min-maf`), or
// empty when the word is none of them.
std::string optionOfPeerSpelling(const std::string& option);

// The words CLI11 did not expect, in the order the command line gave them: CLI11 2.1 lists an
// unknown option after the value that follows it ("0.05 --maf"), which reads as nonsense.
// `unexpected` as CLI11 listed them; `given` the words of the command line.
std::vector<std::string> inGivenOrder(const std::vector<std::string>& unexpected, const std::vector<std::string>& given);

} // namespace zelvora
