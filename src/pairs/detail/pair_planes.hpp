// The individuals of two populations cut out of the run's bit planes: the pair's own planes, one
// bit per individual of the pair, so that a shuffle between the two costs a popcount over the
// pair's words only, whatever the number of other populations.
#pragma once

#include <cstdint>
#include <vector>

#include "permutation/genotype_planes.hpp"

namespace zelvora {

// The pair's individuals in the run's order: record i of the pair is the run's individual
// member[i - 1], of pair label 1 (the first population) or 2 (the second).
struct PairMembers {
    int p1 = 0;
    int p2 = 0;
    int n1 = 0; // individuals of each
    int n2 = 0;
    std::vector<int> member;          // [i - 1]: the run's individual, 0-based
    std::vector<std::uint16_t> label; // [i - 1]: 1 or 2
};

// The individuals labelled p1 or p2 in `labelOf` (the run's labels, [i - 1]).
void pairMembers(const std::vector<std::uint16_t>& labelOf, int p1, int p2, PairMembers& members);

// The planes of the pair's individuals, site for site those of `all`; a code none of the pair
// carries at a site gets no plane (its count would be zero in every shuffle).
void slicePairPlanes(const GenotypePlanes& all, const PairMembers& members, GenotypePlanes& pair);

} // namespace zelvora
