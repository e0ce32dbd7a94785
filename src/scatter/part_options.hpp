// Words of a partial's options line that the gather reads back: the standard errors' blocks, so
// that parts cut with other blocks are refused as made with other options and the gather cuts
// the overall and the windows' blocks as the single run does; and, for parts of pairs without
// the test, the shuffles and seed the gather's Mantel test draws with.
#pragma once

#include <string>
#include <string_view>

#include "fstats/block_jackknife.hpp"

namespace zelvora {

// " jackknife-block=K" or " jackknife-block-bp=L", or nothing without standard errors.
std::string jackknifeOptions(const JackknifeRule& rule);

// The rule an options line holds (none: no standard errors).
JackknifeRule jackknifeRuleOfOptions(const std::string& options);

// " shuffles=N seed=S" for parts of pairs run without the test (the test's own words say them
// otherwise), nothing else.
std::string pairStreamOptions(bool permutation, bool pairs, int nShuffles, int seed);

// " hudson" for a part run with --hudson (its pairs' Hudson's Fst tested), nothing otherwise.
inline std::string hudsonOptions(bool hudson) { return hudson ? " hudson" : ""; }

// True when the options line holds the word.
bool hasOptionWord(const std::string& options, std::string_view word);

// The value of the word KEY=VALUE of an options line (key given with its '='), or empty.
std::string optionValue(const std::string& options, std::string_view key);

} // namespace zelvora
