// How tallyShuffle counts: in vectors of 16 byte lanes on every machine, or of 32 where the
// processor has AVX2. Both give the same tally; the choice is made once, at run time.
#pragma once

#include "permutation/shuffle.hpp"

namespace zelvora {

enum class TallyWidth { Narrow, Wide };

// True when this processor can run the wide tally.
bool wideTallyAvailable();

// tallyShuffle with the given width; Wide only where wideTallyAvailable().
void tallyShuffleWith(TallyWidth width, int nPop, const PopNames& popName, ShuffledData& data);

} // namespace zelvora
