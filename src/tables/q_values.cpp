#include "tables/q_values.hpp"

#include <algorithm>
#include <cmath>

#include "numeric/undefined_value.hpp"

namespace zelvora {

void benjaminiHochberg(int nSites, const SiteValues& p, SiteValues& q) {
    Slots<int, MAX_SITES> ranked{}; // the sites with a defined p, by ascending p from slot 1
    sizeSlots(ranked, nSites);
    if (q.size() < p.size()) q.resize(p.size());
    int m = 0;
    for (int s = 1; s <= nSites; ++s) {
        q[s] = UNDEFINED;
        if (!std::isnan(p[s])) ranked[++m] = s;
    }
    // Stable, so that tied p-values keep site order; ties get the same q either way.
    std::stable_sort(ranked.begin() + 1, ranked.begin() + 1 + m, [&p](int a, int b) { return p[a] < p[b]; });
    double smallestAbove = 1.0;
    for (int i = m; i >= 1; --i) {
        const int s = ranked[i];
        smallestAbove = std::min(smallestAbove, p[s] * m / i);
        q[s] = smallestAbove;
    }
}

} // namespace zelvora
