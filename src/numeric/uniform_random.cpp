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

std::int32_t secondState = 123456789;
std::array<std::int32_t, TABLE_SIZE> shuffleTable = {};
// Always 0..M1 - 1, so lastOutput / SLOT_DIVISOR is a valid slot.
std::int32_t lastOutput = 0;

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

void initialize(std::int32_t& state) {
    // The most negative value has no 32-bit negation; like 0 it starts the stream from 1.
    state = state == std::numeric_limits<std::int32_t>::min() ? 1 : -state;
    if (state < 1) {
        state = 1;
    }
    secondState = state;
    for (int j = TABLE_SIZE + WARM_UP_STEPS - 1; j >= 0; --j) {
        state = generatorStep(state, A1, M1, Q1, R1);
        if (j < TABLE_SIZE) {
            shuffleTable[static_cast<std::size_t>(j)] = state;
        }
    }
    lastOutput = shuffleTable[0];
}

} // namespace

float uniformRandom(std::int32_t& state) {
    if (state <= 0) {
        initialize(state);
    }
    state = generatorStep(state, A1, M1, Q1, R1);
    secondState = generatorStep(secondState, A2, M2, Q2, R2);
    const auto j = static_cast<std::size_t>(lastOutput / SLOT_DIVISOR);
    lastOutput = shuffleTable[j] - secondState;
    shuffleTable[j] = state;
    if (lastOutput < 1) {
        lastOutput = lastOutput + (M1 - 1);
    }
    const double t = lastOutput * SCALE;
    if (t > UPPER_LIMIT) {
        return LARGEST_DEVIATE;
    }
    // Keys are single precision; distinct lastOutput values may round to the same key.
    return static_cast<float>(t);
}

} // namespace zelvora
