// What the split-run sweeps share: a partial put through its text form, and a bitwise comparison
// of two tables indexed from 1.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "scatter/partial_format.hpp"

namespace zelvora::testing {

// The partial as the gather reads it: written as text and read back.
inline Partial throughText(const Partial& partial) {
    std::FILE* file = std::tmpfile();
    EXPECT_TRUE(writePartial(file, partial));
    std::rewind(file);
    Partial read;
    PartialFault fault{};
    EXPECT_TRUE(readPartial(file, read, fault)) << fault.text;
    std::fclose(file);
    return read;
}

// Slots 1..count of two tables hold the same bits.
template <typename Table>
bool sameBits(const Table& a, const Table& b, int count) {
    return std::memcmp(a.data() + 1, b.data() + 1, sizeof a[0] * static_cast<std::size_t>(count)) == 0;
}

} // namespace zelvora::testing
