// Uniform deviates in (0, 1): two combined multiplicative congruential
// generators behind a 32-entry shuffle table.
#pragma once

#include <cstdint>

namespace zelvora {

// A state <= 0 restarts the stream from that seed; the caller owns the state,
// the second generator and the shuffle table are process-wide.
float uniformRandom(std::int32_t& state);

} // namespace zelvora
