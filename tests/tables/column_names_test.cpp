#include "tables/detail/column_names.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> names(const std::vector<std::string>& populations) {
    zelvora::PopNames popName{};
    for (std::size_t p = 0; p < populations.size(); ++p)
        std::strncpy(popName[p + 1].data(), populations[p].c_str(), zelvora::POP_NAME_MAX);
    zelvora::FrequencyColumnNames columns{};
    const int nPop = static_cast<int>(populations.size());
    zelvora::frequencyColumnNames(nPop, popName, columns);
    std::vector<std::string> result;
    for (int p = 1; p <= nPop; ++p) result.emplace_back(columns[p].data());
    return result;
}

TEST(FrequencyColumnNames, OnePerPopulationAndDistinct) {
    struct Case {
        std::vector<std::string> populations;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"lake", "river", "sea"}, {"freq_lake", "freq_river", "freq_sea"}},
        // Names keep their case: "MVFO" and "mvfo" are two populations.
        {{"MVFO", "mvfo", "9"}, {"freq_MVFO", "freq_mvfo", "freq_9"}},
        // A name that comes back later starts a further population.
        {{"lake", "river", "lake", "lake"}, {"freq_lake", "freq_river", "freq_lake_2", "freq_lake_3"}},
        // A suffix already taken by a population's own name is passed over.
        {{"A", "A_2", "A"}, {"freq_A", "freq_A_2", "freq_A_3"}},
        {{"A_2", "A", "A"}, {"freq_A_2", "freq_A", "freq_A_3"}},
        // Quotes and bytes outside printable ASCII would trip a loader or break UTF-8.
        {{"a\"b", "c'd", "\xe9t\xe9"}, {"freq_a_b", "freq_c_d", "freq__t_"}},
        {{"a\"b", "a'b"}, {"freq_a_b", "freq_a_b_2"}},
        // Nine populations: _9 is the furthest a name can be pushed.
        {{"x", "x", "x", "x", "x", "x", "x", "x", "x"},
         {"freq_x", "freq_x_2", "freq_x_3", "freq_x_4", "freq_x_5", "freq_x_6", "freq_x_7", "freq_x_8", "freq_x_9"}},
        {{"x", "x_2", "x_3", "x_4", "x_5", "x_6", "x_7", "x_8", "x"},
         {"freq_x", "freq_x_2", "freq_x_3", "freq_x_4", "freq_x_5", "freq_x_6", "freq_x_7", "freq_x_8", "freq_x_9"}},
        {{"xxxxx", "xxxxx", "xxxxx", "xxxxx", "xxxxx", "xxxxx", "xxxxx", "xxxxx", "xxxxx"},
         {"freq_xxxxx", "freq_xxxxx_2", "freq_xxxxx_3", "freq_xxxxx_4", "freq_xxxxx_5", "freq_xxxxx_6",
          "freq_xxxxx_7", "freq_xxxxx_8", "freq_xxxxx_9"}},
    };
    for (const Case& c : cases) EXPECT_EQ(names(c.populations), c.expected);
}

} // namespace
