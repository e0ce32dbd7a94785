// The generator drawn through a bare state, as the tests of its stream and of the key sort were
// written: the rest of the generator's state is one per test program.
#pragma once

#include <cstdint>

#include "numeric/uniform_random.hpp"

namespace zelvora {

inline float uniformRandom(std::int32_t& state) {
    static RandomStream rest;
    return uniformRandom(state, rest);
}

} // namespace zelvora
