// Reading a shuffle file back into the test's tally: the lines cut into names and genotype
// strings, each name looked up in the population list, the strings counted in vectors.
#pragma once

#include "permutation/byte_vectors.hpp"
#include "permutation/shuffle.hpp"

namespace zelvora {

// Reads the shuffle file back into the test's tally and sample sizes, which it adds into.
// It reads at most as much as writeShuffle can write. Counts with the widest vectors this
// processor has, chosen once.
void tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data);

// tallyShuffle with the given width; Wide only where wideTallyAvailable().
void tallyShuffleWith(TallyWidth width, int nPop, const PopNames& popName, ShuffledData& data);

} // namespace zelvora
