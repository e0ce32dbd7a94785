#include "numeric/uniform_random.hpp"

#include <algorithm>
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

// The draws of uniformRandoms are made a block at a time: both generators' states of the block
// worked out ahead in LANES independent chains (each lane LANES steps at once), so that only the
// shuffle table's own chain is left draw after draw.
constexpr int LANES = 4;
constexpr int RUN_AHEAD = 64;
static_assert(RUN_AHEAD % LANES == 0);

// a^k mod m for k = 1..LANES.
struct StepPowers {
    std::uint64_t power[LANES + 1];
};

constexpr StepPowers stepPowers(std::uint64_t a, std::uint64_t m) {
    StepPowers powers{};
    powers.power[0] = 1;
    for (int k = 1; k <= LANES; ++k) powers.power[k] = powers.power[k - 1] * a % m;
    return powers;
}

constexpr StepPowers FIRST_POWERS = stepPowers(A1, M1);
constexpr StepPowers SECOND_POWERS = stepPowers(A2, M2);

// states[k] for k = 0..count - 1: the state after k + 1 steps from s (a * s mod m, exactly the
// Schrage step's value), count a multiple of LANES.
void statesAhead(std::int32_t s, const StepPowers& powers, std::uint64_t m, int count, std::int32_t* states) {
    const std::uint64_t from = static_cast<std::uint64_t>(s);
    for (int k = 0; k < LANES; ++k) states[k] = static_cast<std::int32_t>(powers.power[k + 1] * from % m);
    const std::uint64_t leap = powers.power[LANES];
    for (int k = LANES; k < count; ++k)
        states[k] = static_cast<std::int32_t>(leap * static_cast<std::uint64_t>(states[k - LANES]) % m);
}

} // namespace

void uniformRandoms(RandomStream& stream, float* out, int count) {
    int done = 0;
    // The first draw of a stream sets it up; the rest of a block too short for the lanes goes one by one.
    if (done < count && stream.state <= 0) out[done++] = uniformRandom(stream);
    std::int32_t first[RUN_AHEAD];
    std::int32_t second[RUN_AHEAD];
    while (count - done >= LANES) {
        const int n = std::min(RUN_AHEAD, (count - done) / LANES * LANES);
        statesAhead(stream.state, FIRST_POWERS, M1, n, first);
        statesAhead(stream.secondState, SECOND_POWERS, M2, n, second);
        std::int32_t last = stream.lastOutput;
        for (int k = 0; k < n; ++k) {
            const auto j = static_cast<std::size_t>(last / SLOT_DIVISOR);
            last = stream.shuffleTable[j] - second[k];
            stream.shuffleTable[j] = first[k];
            if (last < 1) last = last + (M1 - 1);
            const double t = last * SCALE;
            out[done + k] = t > UPPER_LIMIT ? LARGEST_DEVIATE : static_cast<float>(t);
        }
        stream.lastOutput = last;
        stream.state = first[n - 1];
        stream.secondState = second[n - 1];
        done += n;
    }
    for (; done < count; ++done) out[done] = uniformRandom(stream);
}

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
