// Each window's Hudson's Fst: the sum of its sites' numerators over the sum of their
// denominators (the sites' values the pairs' means, fstats/hudson_sites.hpp).
#pragma once

#include <vector>

#include "windows/window_layout.hpp"
#include "windows/window_values.hpp"

namespace zelvora {

// values.hudsonFst[w] over the window's sites whose denominator is above 0; UNDEFINED without one.
void hudsonWindows(const WindowLayout& layout, const std::vector<double>& num, const std::vector<double>& den,
                   WindowValues& values);

} // namespace zelvora
