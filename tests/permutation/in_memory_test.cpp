// The permutation test of any size in memory: past the classic capacities, on any number of
// threads, with other shuffle counts and seeds, its stored values exactly the text's.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "permutation/permutation_engine.hpp"
#include "permutation/result_format.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

// The tab-separated table as rows of fields.
std::vector<std::vector<std::string>> tableRows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
        rows.push_back(fields);
    }
    return rows;
}

int columnOf(const std::vector<std::string>& header, const std::string& name) {
    for (std::size_t c = 0; c < header.size(); ++c)
        if (header[c] == name) return static_cast<int>(c);
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// 14 populations with names of up to 16 bytes, 300 sites, 2,000 records: the report and the
// p-values computed independently with the same design, its capacities raised.
TEST(PastCapacities, ReportAndPValuesEqualTheIndependentOnes) {
    TempDir dir;
    RunResult run = runCommand({"run", fixturePath("past-capacities-input.txt"), (dir / "out.txt").string(),
                                "--permutation", "--quiet", "--sites-table", (dir / "sites.tsv").string()},
                               dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_EQ(withoutMinutes(readFile(dir / "out.txt")),
              withoutMinutes(readFile(fixturePath("past-capacities-permutation.report"))));
    const auto table = tableRows(readFile(dir / "sites.tsv"));
    const auto reference = tableRows(readFile(fixturePath("past-capacities-pvalues.tsv")));
    ASSERT_EQ(table.size(), reference.size());
    const char* const columns[] = {"position", "fst_w_p", "fst_w_p_experimentwise", "theta_p", "theta_p_experimentwise"};
    for (std::size_t row = 1; row < table.size(); ++row) {
        for (int c = 0; c < 5; ++c) {
            const std::string& got = table[row][static_cast<std::size_t>(columnOf(table[0], columns[c]))];
            const std::string& want = reference[row][static_cast<std::size_t>(c)];
            if (c == 0) {
                EXPECT_EQ(got, want);
            } else if (got != "NA") { // a site with no varying allele: NA in the table, 1 in the bare definition
                EXPECT_EQ(std::strtod(got.c_str(), nullptr), std::strtod(want.c_str(), nullptr))
                    << "position " << table[row][1] << ", " << columns[c];
            }
        }
    }
}

struct ThreadCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.name; }

class EveryThreadCount : public ::testing::TestWithParam<ThreadCase> {};

// The report, both tables and the status are one thread's, whatever the number of threads.
TEST_P(EveryThreadCount, GivesTheBytesOfOneThread) {
    TempDir dir;
    auto runWith = [&](const std::string& threads, const std::string& tag) {
        std::vector<std::string> arguments = {"run", fixturePath("past-capacities-input.txt"),
                                              (dir / (tag + ".txt")).string(), "--permutation", "--quiet",
                                              "--threads", threads,
                                              "--sites-table", (dir / (tag + "-sites.tsv")).string(),
                                              "--alleles-table", (dir / (tag + "-alleles.tsv")).string()};
        for (const std::string& option : GetParam().options) arguments.push_back(option);
        return runCommand(arguments, dir.path);
    };
    RunResult one = runWith("1", "one");
    ASSERT_EQ(one.exitStatus, 0) << one.errors;
    for (const char* threads : {"2", "5"}) {
        RunResult many = runWith(threads, "many");
        EXPECT_EQ(many.exitStatus, 0) << threads;
        EXPECT_EQ(withoutMinutes(readFile(dir / "many.txt")), withoutMinutes(readFile(dir / "one.txt"))) << threads;
        EXPECT_EQ(readFile(dir / "many-sites.tsv"), readFile(dir / "one-sites.tsv")) << threads;
        EXPECT_EQ(readFile(dir / "many-alleles.tsv"), readFile(dir / "one-alleles.tsv")) << threads;
    }
}

INSTANTIATE_TEST_SUITE_P(Threads, EveryThreadCount,
                         ::testing::Values(ThreadCase{"FewShuffles", {"--shuffles", "250"}},
                                           ThreadCase{"OddCountOtherSeed", {"--shuffles", "333", "--seed", "-17"}}),
                         [](const ::testing::TestParamInfo<ThreadCase>& info) { return std::string(info.param.name); });

// A seed and its negation name one stream; counts and threads outside their ranges are usage errors.
TEST(ShuffleOptions, SeedsOfEitherSignAreOneStreamAndBadCountsAreRefused) {
    TempDir dir;
    const std::string input = fixturePath("example-input.txt");
    auto runWith = [&](const std::vector<std::string>& options, const std::string& report) {
        std::vector<std::string> arguments = {"run", input, (dir / report).string(), "--permutation", "--quiet"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return runCommand(arguments, dir.path);
    };
    ASSERT_EQ(runWith({"--seed", "17", "--shuffles", "300"}, "plus.txt").exitStatus, 0);
    ASSERT_EQ(runWith({"--seed", "-17", "--shuffles", "300"}, "minus.txt").exitStatus, 0);
    ASSERT_EQ(runWith({"--shuffles", "300"}, "default.txt").exitStatus, 0);
    EXPECT_EQ(withoutMinutes(readFile(dir / "plus.txt")), withoutMinutes(readFile(dir / "minus.txt")));
    EXPECT_NE(withoutMinutes(readFile(dir / "plus.txt")), withoutMinutes(readFile(dir / "default.txt")));
    for (const std::vector<std::string>& bad : {std::vector<std::string>{"--shuffles", "0"},
                                                std::vector<std::string>{"--shuffles", "many"},
                                                std::vector<std::string>{"--threads", "0"},
                                                std::vector<std::string>{"--seed", "1.5"}}) {
        RunResult run = runWith(bad, "bad.txt");
        EXPECT_EQ(run.exitStatus, 64) << bad[0] << " " << bad[1] << "\n" << run.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "bad.txt")) << bad[0] << " " << bad[1];
    }
}

// The direct conversion gives the float that " %10.6f" printed and read back by strtof gives.
TEST(StoredValue, EqualsTheLibraryRoundTripBitForBit) {
    std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5e-6, -0.5e-6, 1.5e-6, 2.5e-6, 0.0000005, 123.4565,
                                  1e-300, -1e-300, 999999999.9999996, 1e9, -1e9, 3e15, 1e300, -1e300,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                  std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN()};
    std::mt19937_64 random(20);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int k = 0; k < 200000; ++k) values.push_back(unit(random));
    // Millionths and halves of millionths: the ties of the printed rounding and of the float's.
    for (int k = -3000; k <= 3000; ++k) {
        values.push_back(k / 1e6);
        values.push_back((k + 0.5) / 1e6);
        values.push_back(std::ldexp(static_cast<double>(k), -12));
    }
    for (int k = 0; k < 20000; ++k) values.push_back(std::bit_cast<double>(random()));
    // Within a few steps of a half millionth and of a whole one, near the short way's limit of 16
    // and at values halfway between two floats.
    for (double centre : {0.0000005, 0.0000015, 0.1234565, 0.9999995, 15.9999995, 16.0, 16.0000005, 7.5, 1e-6, 0.5}) {
        double up = centre, down = centre;
        for (int step = 0; step < 8; ++step) {
            values.push_back(up);
            values.push_back(-down);
            up = std::nextafter(up, 100.0);
            down = std::nextafter(down, -100.0);
        }
    }
    for (int k = 0; k < 4000; ++k) {
        values.push_back(std::ldexp(static_cast<double>(2 * (k + (1 << 23)) + 1), -25));
        values.push_back(std::ldexp(static_cast<double>(2 * k + 1), -31));
    }
    for (double value : values) {
        char text[400];
        std::snprintf(text, sizeof text, " %10.6f", std::isnan(value) ? std::numeric_limits<double>::quiet_NaN() : value);
        const float library = std::strtof(text, nullptr);
        const float direct = resultValueAsStored(value);
        if (std::isnan(library)) {
            EXPECT_TRUE(std::isnan(direct)) << text;
        } else {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(direct), std::bit_cast<std::uint32_t>(library)) << text;
        }
    }
}

// The ranks of the points: the smallest whole numbers at least 0.95 n and 0.99 n.
TEST(ShuffleRanksOf, AreTheCeilingsOfTheShares) {
    struct Case {
        int n, rank95, rank99;
    };
    for (Case c : {Case{10000, 9500, 9900}, Case{1, 1, 1}, Case{250, 238, 248}, Case{333, 317, 330},
                   Case{100, 95, 99}, Case{19, 19, 19}}) {
        EXPECT_EQ(ranksOf(c.n).rank95, c.rank95) << c.n;
        EXPECT_EQ(ranksOf(c.n).rank99, c.rank99) << c.n;
    }
}

// The tally kernel counts what the plain bit-by-bit count counts, for every site and shuffle:
// planes of one word, of exactly one and of two 512-bit registers and of more, one and two rows
// of populations side by side and more populations than those, sites of up to fifteen codes
// (planes in groups of four and a remainder).
struct TallyCase {
    int nIndividuals;
    int nPop;
};

class TallyKernel : public ::testing::TestWithParam<TallyCase> {};

TEST_P(TallyKernel, EqualsThePlainCount) {
    std::mt19937 random(7);
    const int nIndividuals = GetParam().nIndividuals, nSites = 40, nPop = GetParam().nPop;
    std::vector<std::uint16_t> labels;
    std::vector<std::string> genotypes;
    const std::string letters = "ACGTRYMWSK1234-.xN";
    for (int i = 0; i < nIndividuals; ++i) {
        labels.push_back(static_cast<std::uint16_t>(1 + i * nPop / nIndividuals));
        std::string genotype;
        for (int s = 0; s < nSites; ++s) genotype += letters[random() % (s % 3 == 0 ? 3 : letters.size())];
        genotypes.push_back(genotype);
    }
    PermutationTest test;
    shuffleInputOf(nPop, labels, genotypes, nSites, test.input);
    drawShuffles(labels, 20, -2, test.deck);
    std::vector<int> fast((nPop + 1) * CODE_SLOTS), plain((nPop + 1) * CODE_SLOTS);
    std::vector<std::uint64_t> mask;
    for (int n = 1; n <= 20; ++n) {
        buildPopulationMasks(test.input.planes, test.deck.shuffle(n), nPop, mask);
        for (int s = 1; s <= nSites; ++s) {
            tallySite(test.input.planes, s, mask.data(), nPop, fast.data());
            tallySiteReference(test.input.planes, s, test.deck.shuffle(n), nPop, plain.data());
            ASSERT_EQ(fast, plain) << "shuffle " << n << ", site " << s << " (" << tallyKernelName() << ")";
            // And every other version this processor runs, not only the one chosen for it.
            // The site's own slots start as -1, so that each must be written.
            for (const TallyVersion& version : tallyVersionsHere()) {
                std::vector<int> counts = plain;
                for (int p = 1; p <= nPop; ++p)
                    for (int q = 0; q < planesAt(test.input.planes, s); ++q) counts[static_cast<std::size_t>(p * N_CODES + q)] = -1;
                version.tally(test.input.planes, s, mask.data(), nPop, counts.data());
                ASSERT_EQ(counts, plain) << "shuffle " << n << ", site " << s << " (" << version.name << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TallyKernel,
                         ::testing::Values(TallyCase{150, 6}, TallyCase{40, 3}, TallyCase{512, 7}, TallyCase{600, 11},
                                           TallyCase{1100, 4}, TallyCase{300, 8}, TallyCase{300, 16}, TallyCase{300, 17},
                                           TallyCase{1100, 20}));

// A theta whose components cancel in exact arithmetic: the per-allele and site thetas and the
// overall one are undefined, not the 3e15 that rounding left.
TEST(CancellingTheta, IsUndefined) {
    TempDir dir;
    writeFile(dir / "in.txt", "t\n6\n1\n1\np0 A\np1 .\np1 .\np2 C\np2 C\np2 A\n");
    RunResult run = runCommand({"run", "in.txt", "out.txt", "--alleles-table", "alleles.tsv"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const std::string report = readFile(dir / "out.txt");
    EXPECT_EQ(report.find("3002399751580332"), std::string::npos) << report;
    EXPECT_EQ(report.find("6004799503160663"), std::string::npos) << report;
    EXPECT_NE(report.find("Average over all segregating sites:   0.3333     nan"), std::string::npos) << report;
    const auto table = tableRows(readFile(dir / "alleles.tsv"));
    ASSERT_EQ(table.size(), 3u);
    const int theta = columnOf(table[0], "theta");
    EXPECT_EQ(table[1][static_cast<std::size_t>(theta)], "NA");
    EXPECT_EQ(table[2][static_cast<std::size_t>(theta)], "NA");
}

// Sites x shuffles x 4 bytes for each statistic would be 800 MB here; the real binary runs under
// an address-space limit of 640 MB (threads' stacks and arenas included) and completes.
TEST(BoundedMemory, ManySitesRunUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#endif
    TempDir dir;
    std::mt19937 random(3);
    const int nSites = 10000, nRecords = 60;
    std::string input = "Many sites\n" + std::to_string(nRecords) + "\n" + std::to_string(nSites) + "\n";
    for (int s = 1; s <= nSites; ++s) input += std::to_string(s) + (s < nSites ? " " : "\n");
    for (int i = 0; i < nRecords; ++i) {
        input += "population" + std::to_string(i / 20) + " ";
        for (int s = 0; s < nSites; ++s) input += "AGR"[random() % 3];
        input += "\n";
    }
    writeFile(dir / "in.txt", input);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = 640ull << 20;
        setrlimit(RLIMIT_AS, &limit);
        const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
        execl(ZELVORA_BINARY, ZELVORA_BINARY, "run", in.c_str(), out.c_str(), "--permutation", "--quiet",
              "--threads", "4", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_NE(readFile(dir / "out.txt").find("permutations completed: 10000 \n"), std::string::npos);
}

// Runs `zelvora run IN OUT` on `input` under an address-space limit of `limitMb`; the exit
// status, and what it said on stderr in `errors`.
int runUnderLimit(const TempDir& dir, const std::string& input, unsigned long long limitMb, std::string& errors) {
    writeFile(dir / "in.txt", input);
    const std::string errorsPath = (dir / "errors.txt").string();
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = limitMb << 20;
        setrlimit(RLIMIT_AS, &limit);
        std::freopen(errorsPath.c_str(), "w", stderr);
        const std::string in = (dir / "in.txt").string(), out = (dir / "out.txt").string();
        execl(ZELVORA_BINARY, ZELVORA_BINARY, "run", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    errors = readFile(dir / "errors.txt");
    return WEXITSTATUS(status);
}

// nRecords records (each a population of its own when `ownPopulations`) of nSites sites.
std::string wideInput(int nRecords, int nSites, bool ownPopulations) {
    std::string input = "Wide\n" + std::to_string(nRecords) + "\n" + std::to_string(nSites) + "\n";
    for (int s = 1; s <= nSites; ++s) input += std::to_string(s) + (s < nSites ? " " : "\n");
    std::string genotype(static_cast<std::size_t>(nSites), 'A');
    for (std::size_t s = 0; s < genotype.size(); s += 3) genotype[s] = 'G';
    for (int i = 0; i < nRecords; ++i)
        input += "p" + std::to_string(ownPopulations ? i : i % 2) + " " + genotype + "\n";
    return input;
}

// The run holds a byte per individual and site and a few values per site, never a table per
// population and site: 1,000 populations of 10,000 sites (10 MB of genotypes, and 1.3 GB for
// tables of every population and site) run in 768 MB.
TEST(BoundedMemory, ManyPopulationsAndSitesRunWithoutTablesOfBoth) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#endif
    TempDir dir;
    std::string errors;
    EXPECT_EQ(runUnderLimit(dir, wideInput(1000, 10000, true), 768, errors), 0) << errors;
    EXPECT_NE(readFile(dir / "out.txt").find("Average over all segregating sites:"), std::string::npos);
}

// An input whose tables cannot be had is refused before the report is made, with what it needs:
// two million sites keep some 120 MB of values per site, past a limit of 96 MB.
TEST(BoundedMemory, AnInputPastMemoryIsRefusedWithWhatItNeeds) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than any such limit";
#endif
    TempDir dir;
    std::string message;
    EXPECT_EQ(runUnderLimit(dir, wideInput(2, 2000000, false), 96, message), 2);
    const std::string need = "zelvora: The analysis of this input needs about ";
    const std::size_t at = message.find(need);
    ASSERT_NE(at, std::string::npos) << message;
    EXPECT_NE(message.find(" MB of memory, more than the program could get\n"), std::string::npos) << message;
    // What it says it needs is past the limit, and not by far: an honest estimate.
    const long megabytes = std::strtol(message.c_str() + at + need.size(), nullptr, 10);
    EXPECT_GT(megabytes, 96) << message;
    EXPECT_LT(megabytes, 400) << message;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

} // namespace
} // namespace zelvora::testing
