/*
 * Loads an input through the first pass and a reread of the same stream, runs one shuffle on that
 * data, and checks its tally against an independent count. Loading must come first, since the
 * other steps use the population list and the data it fills. A shuffle leaves its tally in that
 * shared data, so it has to be checked before the next shuffle clears it.
 */
#include "support/shuffle_run.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "input/input_reader.hpp"
#include "permutation/scratch_files.hpp"
#include "permutation/shuffle_tally.hpp"

namespace zelvora::testing {

void loadInput(const std::string& path, LoadedInput& input) {
    // A fatal assertion returns only from the function it stands in; this wrapper makes loadInput
    // stop too, before the reread uses a stream that may be null.
    ASSERT_NO_FATAL_FAILURE(runFirstPass(path, input.first));
    InputFault fault{};
    ASSERT_TRUE(loadIndividuals(input.first.in, input.populations().nPop, input.populations().popName, *input.data,
                                fault))
        << fault.text;
}

ShuffleOutcome runShuffle(int permNo, LoadedInput& input) {
    ShuffledData& data = *input.data;
    data.tally = GenotypeTally{};
    data.shuffledSampleSize = {};
    ShuffleOutcome outcome;
    EXPECT_EQ(writeShuffle(permNo, data), ShuffleFault::None) << "shuffle " << permNo;
    if (data.shuffleFile == nullptr) return outcome;
    for (int ch = std::getc(data.shuffleFile); ch != EOF; ch = std::getc(data.shuffleFile))
        outcome.text.push_back(static_cast<char>(ch));
    // Reading the text left the stream at its end, so it goes back to the start for the tally.
    std::rewind(data.shuffleFile);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(tallyShuffle(input.populations().nPop, input.populations().popName, data)) << "shuffle " << permNo;
    outcome.console = ::testing::internal::GetCapturedStdout();
    outcome.unknown = data.unknownChars;
    closeScratchFile(data.shuffleFile);
    data.shuffleFile = nullptr;
    return outcome;
}

void expectTallyMatches(const std::string& text, const LoadedInput& input, int permNo) {
    static constexpr char CODES[] = "ACGTRYMWSK1234-"; // numbered in the order of the genotype alphabet
    const PopulationList& pops = input.populations();
    auto expected = std::make_unique<GenotypeTally>();
    PopInts sizes{};
    std::istringstream lines(text);
    int p = 0;
    std::string previous;
    for (std::string name, genotype; lines >> name >> genotype;) {
        // A change of name opens the next population: lake, lake, sea, lake gives p the values 1,
        // 1, 2, 3.
        if (p == 0 || name != previous) {
            ++p;
            ASSERT_LE(p, pops.nPop) << name;
            ASSERT_EQ(name, pops.popName[p].data());
            previous = name;
        }
        ++sizes[p];
        for (int s = 1; s <= siteList.nSites; ++s) {
            char ch = genotype[static_cast<std::size_t>(s) - 1];
            // 'A' gives code 1 and '-' gives 15. strchr also finds the terminating null, so
            // without the test on ch a null byte would count as code 16.
            if (const char* code = std::strchr(CODES, ch); code != nullptr && ch != '\0')
                ++expected->count[p][s][code - CODES + 1];
            else
                ++expected->missing[p][s]; // '.' and every unknown character
        }
    }
    const ShuffledData& data = *input.data;
    EXPECT_EQ(data.shuffledSampleSize, sizes) << "shuffle " << permNo;
    EXPECT_TRUE(data.tally.count == expected->count) << "codes counted in shuffle " << permNo;
    EXPECT_TRUE(data.tally.missing == expected->missing) << "missing counted in shuffle " << permNo;
}

} // namespace zelvora::testing
