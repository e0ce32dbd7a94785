// The one pass over a column of shuffle values that the points' selection needs: the numbers (NaN
// left out) as sortable bits, only those at or above a threshold kept, with what the pass sees of
// all of them. Compiled for AVX-512 (its compress store keeping sixteen at a time) and for the
// plain instruction set, the one this processor runs chosen when the program is loaded.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvora {

struct PointPass {
    int numbers = 0;           // the column's values that are not NaN
    int kept = 0;              // of those, the ones at or above the threshold, in top[0..kept)
    bool positiveZero = false; // whether +0 and -0 are among the numbers
    bool negativeZero = false;
};

// Over column[1..n]; `top` has room for n.
PointPass keepNumbersAbove(const float* column, int n, std::uint32_t threshold, std::uint32_t* top);

struct PointPassVersion {
    const char* name;
    PointPass (*pass)(const float* column, int n, std::uint32_t threshold, std::uint32_t* top);
};
std::vector<PointPassVersion> pointPassVersionsHere();

} // namespace zelvora
