// The result store of the permutation test: two scratch files, one of Fst(w) and one of
// theta, with one row of site values per shuffle, written as they come and read back in one
// sequential pass into a column of N_PERMUTATIONS values per site. Each value is written as
// " %10.6f" writes it and read back as "%f" reads it, without the C library's formatted I/O.
#pragma once

#include <cstdio>

#include "input/tables.hpp"
#include "permutation/permutation_constants.hpp"

namespace zelvora {

struct ResultStore {
    std::FILE* fstFile;   // row n: the nSites Fst(w) values of shuffle n
    std::FILE* thetaFile; // row n: the nSites theta values of shuffle n
};

using ShuffleColumn = Slots<float, N_PERMUTATIONS>; // one site's values, in shuffle order

struct ResultColumns {
    Slots<ShuffleColumn, MAX_SITES> fst;   // [site][shuffle]
    Slots<ShuffleColumn, MAX_SITES> theta;
};

// Creates both scratch files; false, errno saying why, when either cannot be created.
bool openResultStore(ResultStore& store);

// Appends one shuffle's row to each file: sites 1..nSites, every value set off by a blank so
// that one of 100 or more reads back exactly as written, then a line feed.
void writeResultRow(ResultStore& store, int nSites, const SiteValues& fst, const SiteValues& theta);

// Flushes both files; false when a row did not reach them in full.
bool resultRowsWritten(ResultStore& store);

// Reads both files from their start, value by value in turn (an Fst value, then a theta
// value), nSites values per shuffle. False when a value cannot be read.
bool readResultColumns(ResultStore& store, int nSites, ResultColumns& columns);

} // namespace zelvora
