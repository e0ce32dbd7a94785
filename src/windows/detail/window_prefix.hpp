// A shuffle's running sums over a block's sites of what each site gives its windows, so that a
// window's fast sums cost two look-ups, whatever its width and however many windows overlap. They
// are not the formulas' order of additions, so each comes with its bound (window_guard.hpp).
#pragma once

#include <cstdint>
#include <vector>

#include "permutation/permutation_engine.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

struct WindowPrefix {
    double sumA = 0.0, sumB = 0.0, sumC = 0.0, sumFst = 0.0;
    double componentsBound = 0.0, fstBound = 0.0; // the sites' bounds, added up
    double componentsSize = 0.0, fstSize = 0.0;   // the sites' largest component and |Fst(w)|, added up
};

// prefix[k]: the sums over sites firstSite .. firstSite + k - 1 (prefix[0] nothing).
void prefixOfBlock(const HookedSites& sites, const std::uint8_t* gives, int firstSite, int lastSite,
                   std::vector<WindowPrefix>& prefix);

// Adds the block's sites from..to to `sums` (what the window carried from earlier blocks, or
// nothing), the bounds widened by what the running sums and these additions may have rounded.
void addBlockPart(const std::vector<WindowPrefix>& prefix, int firstSite, int from, int to, WindowSums& sums);

} // namespace zelvora
