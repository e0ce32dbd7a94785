// Uniform deviates in (0, 1): two combined multiplicative congruential
// generators behind a 32-entry shuffle table.
#pragma once

#include <array>
#include <cstdint>

namespace zelvora {

// The whole state of one stream: whoever draws owns it, so two streams never disturb each other.
struct RandomStream {
    std::int32_t state = 0;        // <= 0: restart from that seed at the next draw
    std::int32_t secondState = 123456789;
    std::array<std::int32_t, 32> shuffleTable{};
    std::int32_t lastOutput = 0;   // always 0..M1 - 1, so lastOutput / SLOT_DIVISOR is a valid slot
};

// A stream that starts from `seed` (the design's seeds are negative, -2 the test's own).
RandomStream seededStream(std::int32_t seed);

float uniformRandom(RandomStream& stream);

// count draws of uniformRandom(stream), one after another, into out[0..count - 1]: the same
// values and the same stream after them, made faster.
void uniformRandoms(RandomStream& stream, float* out, int count);

// The same draw on a stream whose first state the caller keeps apart: a state <= 0 restarts the
// stream from that seed. The rest of the state is `stream`'s.
float uniformRandom(std::int32_t& state, RandomStream& stream);

} // namespace zelvora
