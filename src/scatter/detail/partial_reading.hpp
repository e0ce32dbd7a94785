// The reading of a partial, step by step, shared by the files that read its header and its
// sections (partial_header.cpp, partial_sections.cpp) and by readPartial, which reads them in
// order (partial_format.cpp).
#pragma once

#include "scatter/partial_format.hpp"
#include "scatter/detail/partial_lines.hpp"

namespace zelvora {

// A partial's first line begins with this word, then its version.
inline constexpr char PARTIAL_MAGIC[] = "zelvora-partial";

// The header from the "test" line to the preamble and the regions: the split, the frame.
bool readFrame(LineReader& in, Partial& partial);

// The sections, each from its own line on: the block's sites, the test's results per site and the
// maxima per shuffle (from the line after "[permutation]"), the part's windows, its pairs (from
// the "[pairs]" line, already read).
bool readSites(LineReader& in, Partial& partial);
bool readPermutation(LineReader& in, Partial& partial);
bool readWindows(LineReader& in, Partial& partial);
bool readPairs(LineReader& in, Partial& partial);

} // namespace zelvora
