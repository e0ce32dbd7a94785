// A note before the permutation test when its shuffles are too few for the q-values asked of
// them: the smallest p a site can have is 1 / (N + 1), so a site reaches q <= alpha on its own
// only when N + 1 >= m / alpha for m tests.
#pragma once

#include <string>

namespace zelvora {

// The note for `nTests` tests (sites or pairs, `what` names them) and `nShuffles`, at q 0.05;
// empty when the shuffles are enough.
std::string tooFewShufflesNote(long long nShuffles, long long nTests, const char* what);

} // namespace zelvora
