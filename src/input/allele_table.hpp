// Turns genotype counts into allele frequencies, heterozygote counts and
// scored sample sizes.
#pragma once

#include "input/tables.hpp"

namespace zelvora {

// Adds into table.freq and table.het, so both must be zero on entry; nScored is overwritten.
// A population with no scored individual at a site gets frequency 0 for every allele there.
void buildAlleleTable(const GenotypeTally& tally, int nPop, const PopInts& sampleSize, int nSites,
                      AlleleTable& table);

} // namespace zelvora
