// Reading a shuffle file back into the test's tally: the lines cut into names and genotype
// strings, the populations formed from runs of equal names, the strings counted in vectors.
#pragma once

#include "permutation/byte_vectors.hpp"
#include "permutation/shuffle.hpp"

namespace zelvora {

// Reads the shuffle file back into the test's tally and sample sizes, which it adds into, and
// counts the unknown characters it meets in unknownChars. It reads at most as much as
// writeShuffle can write. Counts with the widest vectors this processor has, chosen once.
// False when the file does not give back every byte written to it, or when its runs of names
// are not the populations popName[1..nPop] in order: it is then not the file that was written,
// and thresholds from it would pass for results.
bool tallyShuffle(int nPop, const PopNames& popName, ShuffledData& data);

// tallyShuffle with the given width; Wide only where wideTallyAvailable().
bool tallyShuffleWith(TallyWidth width, int nPop, const PopNames& popName, ShuffledData& data);

} // namespace zelvora
