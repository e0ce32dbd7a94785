// The pairs table: one tab-separated row per pair of populations, i < j in input order.
#pragma once

#include <cstdio>

#include "base/run_data.hpp"
#include "pairs/pair_values.hpp"

namespace zelvora {

// Writes the header and a row per pair: names, sizes, the sites that entered the sums, theta,
// the mean Fst(w), and when the test ran the theta's points, p and the Benjamini-Hochberg q over
// the pairs. False when a write fails.
bool writePairsTable(std::FILE* file, const PopulationList& populations, const PairsResults& results);

} // namespace zelvora
