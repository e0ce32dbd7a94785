// The two result files read back in one sequential pass into a column of
// N_PERMUTATIONS values per site, parsed without formatted input.
#pragma once

#include <cstdio>

#include "permutation/permutation_test.hpp"
#include "run/tables.hpp"

namespace zelvora {

using ShuffleColumn = Slots<float, N_PERMUTATIONS>; // one site's values, in shuffle order

struct ResultColumns {
    Slots<ShuffleColumn, MAX_SITES> fst;   // [site][shuffle]
    Slots<ShuffleColumn, MAX_SITES> theta;
};

// Reads both files from where they stand, value by value in turn (an Fst value, then a theta
// value), nSites values per shuffle, as "%f" reads them. False when a value cannot be read.
bool readResultColumns(std::FILE* fstFile, std::FILE* thetaFile, int nSites, ResultColumns& columns);

} // namespace zelvora
