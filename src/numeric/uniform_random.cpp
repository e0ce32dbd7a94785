#include "numeric/uniform_random.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace zelvora {

namespace {

constexpr std::int32_t M1 = 2147483563;
constexpr std::int32_t A1 = 40014;
constexpr std::int32_t Q1 = M1 / A1;
constexpr std::int32_t R1 = M1 % A1;
constexpr std::int32_t M2 = 2147483399;
constexpr std::int32_t A2 = 40692;
constexpr std::int32_t Q2 = M2 / A2;
constexpr std::int32_t R2 = M2 % A2;
static_assert(Q1 == 53668 && R1 == 12211 && Q2 == 52774 && R2 == 3791);

constexpr int TABLE_SIZE = 32;
constexpr int WARM_UP_STEPS = 8;
constexpr std::int32_t SLOT_DIVISOR = 1 + (M1 - 1) / TABLE_SIZE;
static_assert(SLOT_DIVISOR == 67108862);

constexpr double SCALE = 1.0 / M1;
constexpr double UPPER_LIMIT = 0.99999988;
// The largest float below 1: keys must never reach 1.
constexpr float LARGEST_DEVIATE = 1.0f - 0x1p-23f;

static_assert(std::tuple_size_v<decltype(RandomStream::shuffleTable)> == TABLE_SIZE);

// s = a * s mod m by Schrage's method. a * (s mod q) < m and t * r < m hold for every
// non-negative 32-bit s, so no intermediate overflows and the result lies in 0..m - 1.
std::int32_t generatorStep(std::int32_t s, std::int32_t a, std::int32_t m, std::int32_t q, std::int32_t r) {
    const std::int32_t t = s / q;
    s = a * (s - t * q) - t * r;
    if (s < 0) {
        s = s + m;
    }
    return s;
}

void initialize(std::int32_t& state, RandomStream& stream) {
    // The most negative value has no 32-bit negation; like 0 it starts the stream from 1.
    state = state == std::numeric_limits<std::int32_t>::min() ? 1 : -state;
    if (state < 1) {
        state = 1;
    }
    stream.secondState = state;
    for (int j = TABLE_SIZE + WARM_UP_STEPS - 1; j >= 0; --j) {
        state = generatorStep(state, A1, M1, Q1, R1);
        if (j < TABLE_SIZE) {
            stream.shuffleTable[static_cast<std::size_t>(j)] = state;
        }
    }
    stream.lastOutput = stream.shuffleTable[0];
}

} // namespace

RandomStream seededStream(std::int32_t seed) {
    RandomStream stream;
    stream.state = seed;
    return stream;
}

float uniformRandom(RandomStream& stream) { return uniformRandom(stream.state, stream); }

float uniformRandom(std::int32_t& state, RandomStream& stream) {
    if (state <= 0) {
        initialize(state, stream);
    }
    state = generatorStep(state, A1, M1, Q1, R1);
    stream.secondState = generatorStep(stream.secondState, A2, M2, Q2, R2);
    const auto j = static_cast<std::size_t>(stream.lastOutput / SLOT_DIVISOR);
    stream.lastOutput = stream.shuffleTable[j] - stream.secondState;
    stream.shuffleTable[j] = state;
    if (stream.lastOutput < 1) {
        stream.lastOutput = stream.lastOutput + (M1 - 1);
    }
    const double t = stream.lastOutput * SCALE;
    if (t > UPPER_LIMIT) {
        return LARGEST_DEVIATE;
    }
    // Keys are single precision; distinct lastOutput values may round to the same key.
    return static_cast<float>(t);
}

} // namespace zelvora
