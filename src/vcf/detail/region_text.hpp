// A region as the user writes it, checked and put in the form htslib reads.
#pragma once

#include <string>

#include "vcf/import_fault.hpp"

namespace zelvora {

// The largest position htslib's index can be searched for (a bin of 2^44 bases); past it htslib
// ends the program, so a region or target beyond it is refused first.
inline constexpr long long SEARCHABLE_POS_MAX = (1LL << 44) - 1;

// CHR, CHR:POS, CHR:FROM- or CHR:FROM-TO, or several of them set off by commas, as htslib takes
// them (the contig's name ends at the first ':'). FROM and TO may group their digits by thousands
// (chr7:100,000-110,000), as genome browsers show them; `htslibRegion` is then the region without
// those commas, which htslib would take for the start of another region. A position part without
// FROM, with more than one '-', of no number, past SEARCHABLE_POS_MAX or ending before it starts
// is refused.
bool checkRegion(const std::string& region, std::string& htslibRegion, ImportFault& fault);

} // namespace zelvora
