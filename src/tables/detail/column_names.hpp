// The names of the alleles table's frequency columns, one per population.
#pragma once

#include <array>

#include "base/run_data.hpp"

namespace zelvora {

// "freq_", a name of POP_NAME_MAX characters and a suffix of one digit: of nine columns,
// the other eight can take the name itself and at most seven suffixes, so _9 is the last.
inline constexpr int COLUMN_NAME_MAX = 5 + POP_NAME_MAX + 2;

using ColumnName = std::array<char, COLUMN_NAME_MAX + 1>;
using FrequencyColumnNames = Slots<ColumnName, MAX_POP>;

// freq_<population> for populations 1..nPop, each name distinct: a name already taken gets
// the first free suffix _2, _3, ..., so the second population named "lake" is freq_lake_2.
// A byte that a loader could take for a quote, a separator or no UTF-8 (anything but the
// printable ASCII characters other than '"' and '\'') becomes '_'.
void frequencyColumnNames(int nPop, const PopNames& popName, FrequencyColumnNames& names);

} // namespace zelvora
