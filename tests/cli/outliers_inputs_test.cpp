// The outlier test's per-site values and its inputs through the real binary: the components of
// hand-worked sites as exact fractions and of every simulated site against the formulas written
// here, the fits refused for each reason, the options' errors, and the same table from text and
// VCF, from split runs and on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "support/outlier_reference.hpp"
#include "support/test_support.hpp"

namespace zelvora {
namespace {

namespace fs = std::filesystem;
using testing::RunResult;
using testing::SimulatedData;
using testing::Simulation;
using testing::TempDir;

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

Simulation simulation(int nPop, int nSites, int outlierEvery, std::uint64_t seed) {
    Simulation sim;
    sim.nPop = nPop;
    sim.nSites = nSites;
    sim.outlierEvery = outlierEvery;
    sim.seed = seed;
    return sim;
}

// The components from a site's letters (A, G, R for A/G; '.' missing), in long double.
struct Components {
    long double he, t1, t2;
};

Components componentsOf(const SimulatedData& data, std::size_t s) {
    std::vector<std::string> names;
    std::vector<long double> n, p, h;
    for (std::size_t i = 0; i < data.population.size(); ++i) {
        if (names.empty() || names.back() != data.population[i]) {
            names.push_back(data.population[i]);
            n.push_back(0), p.push_back(0), h.push_back(0);
        }
        const char g = data.genotypes[i][s];
        if (g == '.') continue;
        n.back() += 1;
        p.back() += g == 'A' ? 2 : g == 'R' ? 1 : 0;
        h.back() += g == 'R';
    }
    long double sum = 0, squares = 0, pSum = 0, hSum = 0, r = 0;
    for (std::size_t k = 0; k < n.size(); ++k) {
        if (n[k] == 0) continue;
        r += 1, sum += n[k], squares += n[k] * n[k], pSum += p[k] / 2, hSum += h[k];
    }
    const long double nbar = sum / r, nc = (sum - squares / sum) / (r - 1), pbar = pSum / sum, hbar = hSum / sum;
    long double s2 = 0;
    for (std::size_t k = 0; k < n.size(); ++k)
        if (n[k] > 0) s2 += n[k] * (p[k] / (2 * n[k]) - pbar) * (p[k] / (2 * n[k]) - pbar);
    s2 /= (r - 1) * nbar;
    const long double a = nbar * s2 / nc, b = pbar * (1 - pbar) - (r - 1) * s2 / r - hbar / 2, c = hbar / 2;
    return {1 - pbar * pbar - (1 - pbar) * (1 - pbar), a, a + b + c};
}

// Seven sites worked by hand, on the first two individuals of each of three populations (the
// others missing there), before a simulated genome that the fit needs.
TEST(OutlierComponents, HandWorkedSitesAsFractionsAndEverySiteByTheFormulas) {
    SimulatedData data = testing::simulate(simulation(3, 200, 0, 11));
    // An individual's letters at the seven sites, two individuals per population.
    const char* hand[3][2] = {{"ARAA1AA", "RRGCAAA"}, {"GRRGAAR", "GRRGAA."}, {".RAAAAG", ".RGAAAG"}};
    for (std::size_t i = 0; i < data.genotypes.size(); ++i) {
        const std::size_t pop = i / 30, within = i % 30;
        data.genotypes[i] = (within < 2 ? std::string(hand[pop][within]) : std::string(7, '.')) + data.genotypes[i];
    }
    data.positions.insert(data.positions.begin(), {10, 20, 30, 40, 50, 60, 70});
    TempDir dir;
    testing::writeFile(dir / "in.txt", testing::inputText(data));
    const RunResult run = testing::runCommand({"run", "in.txt", "report.txt", "--outliers-table", "out.tsv"}, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const testing::ReadTable table = testing::readTable(testing::readFile(dir / "out.tsv"));
    ASSERT_EQ(table.rows.size(), 207u);
    const double NA = std::nan("");
    struct Site {
        const char* what;
        double he, t1, t2, fst;
    };
    const Site sites[] = {
        // n (2, 2), p (3/4, 0), h (1/2, 0), the third population unscored: nc 2, pbar 3/8, s2 9/32,
        // hbar 1/4; a 9/32, b 15/64 - 9/64 - 1/8 = -1/32, c 1/8.
        {"two populations scored", 15.0 / 32, 9.0 / 32, 3.0 / 8, 3.0 / 4},
        {"every individual heterozygous", NA, NA, NA, NA},
        // p 1/2 everywhere: s2 0 exactly, t2 = pbar (1 - pbar) = 1/4.
        {"equal frequencies", 0.5, 0.0, 0.25, 0.0},
        {"three alleles", NA, NA, NA, NA},
        {"a gap allele", NA, NA, NA, NA},
        {"one allele", NA, NA, NA, NA},
        // n (2, 1, 2), p (1, 1/2, 0), h (0, 1, 0): nbar 5/3, nc 8/5, pbar 1/2, s2 3/10, hbar 1/5;
        // a 5/16, b 1/4 - 1/5 - 1/10 = -1/20, c 1/10, t2 29/80.
        {"unequal sizes", 0.5, 5.0 / 16, 29.0 / 80, 25.0 / 29},
    };
    for (std::size_t r = 0; r < 7; ++r) {
        const Site& want = sites[r];
        for (const auto& [column, value] : {std::pair{"he", want.he}, std::pair{"t1", want.t1}, std::pair{"t2", want.t2},
                                            std::pair{"fst_u", want.fst}}) {
            if (std::isnan(value)) {
                EXPECT_TRUE(std::isnan(table.number(r, column))) << want.what << " " << column;
            } else {
                EXPECT_NEAR(table.number(r, column), value, 1e-15) << want.what << " " << column;
            }
        }
        if (std::isnan(want.fst)) {
            EXPECT_EQ(table.rows[r][static_cast<std::size_t>(table.column("outlier"))], "NA") << want.what;
        }
    }
    for (std::size_t r = 7; r < 207; ++r) {
        const Components want = componentsOf(data, r);
        EXPECT_NEAR(table.number(r, "he"), static_cast<double>(want.he), 1e-14) << r;
        EXPECT_NEAR(table.number(r, "t1"), static_cast<double>(want.t1), 1e-14) << r;
        EXPECT_NEAR(table.number(r, "t2"), static_cast<double>(want.t2), 1e-14) << r;
    }
    const std::string report = testing::readFile(dir / "report.txt");
    EXPECT_NE(report.find("Left out: 1 with more than two alleles, 1 with a gap allele, 2 of one genotype"), std::string::npos)
        << report.substr(report.size() - 600);
}

struct RefusalCase {
    const char* name;
    SimulatedData data;
    const char* because;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Every tenth site fixed for A in half the populations and for G in the others: Fst_u 1 there.
SimulatedData withFixedDifferences(SimulatedData data, int perPop) {
    for (std::size_t s = 9; s < data.positions.size(); s += 10)
        for (std::size_t i = 0; i < data.genotypes.size(); ++i)
            data.genotypes[i][s] = i / static_cast<std::size_t>(perPop) % 2 == 0 ? 'A' : 'G';
    return data;
}

class OutlierFitRefused : public ::testing::TestWithParam<RefusalCase> {};

// Status 2, one line that says why, nothing written: no table (the sites table asked beside it
// neither) and no report, an earlier report of that name left as it was.
TEST_P(OutlierFitRefused, SaysWhyInOneLineAndWritesNothing) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    testing::writeFile(dir / "in.txt", testing::inputText(c.data));
    testing::writeFile(dir / "report.txt", "an earlier report\n");
    const RunResult run = testing::runCommand(
        {"run", "in.txt", "report.txt", "--outliers-table", "out.tsv", "--sites-table", "sites.tsv"}, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.errors, std::string("zelvora: The outlier fit cannot be made: ") + c.because + "\n");
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "report.txt"}));
    EXPECT_EQ(testing::readFile(dir / "report.txt"), "an earlier report\n");
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, OutlierFitRefused,
    ::testing::Values(
        RefusalCase{"few_sites", testing::simulate(simulation(5, 19, 0, 7)), "19 usable fit sites, fewer than 20"},
        RefusalCase{"fixed_differences", withFixedDifferences(testing::simulate(simulation(6, 300, 0, 8)), 30),
                    "the high trim point 1 is not below 1"},
        RefusalCase{"two_populations", testing::simulate(simulation(2, 400, 0, 9)),
                    "the likelihood has no maximum inside d from 2 to 100000, its greatest at d = 2 (fewer "
                    "independent populations than the fit needs)"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A malformed option is a usage error (64), a fit-sites file that cannot be opened a missing input
// (1), as a missing map is: either way nothing is written and one line says why.
TEST(OutlierOptions, RefusedBeforeAnythingIsWritten) {
    TempDir dir;
    testing::writeFile(dir / "in.txt", testing::inputText(testing::simulate(simulation(4, 60, 0, 10))));
    fs::create_directory(dir / "pruned");
    struct OptionCase {
        std::vector<std::string> words;
        int status;
    };
    const std::vector<std::string> table = {"--outliers-table", "out.tsv"};
    const OptionCase cases[] = {
        {{"--outlier-trim", "0.05"}, 64},       {{"--outlier-trim", "a:b"}, 64},
        {{"--outlier-trim", "0.6:0.5"}, 64},    {{"--outlier-trim", "-0.1:0.1"}, 64},
        {{"--outlier-fit", "every:0"}, 64},     {{"--outlier-fit", "every"}, 64},
        {{"--outlier-fit", "some"}, 64},        {{"--outlier-fit", "sites:"}, 64},
        {{"--outlier-q", "0"}, 64},             {{"--outlier-q", "1"}, 64},
        {{"--outlier-q", "1.5"}, 64},           {{"--outlier-q", "x"}, 64},
        {{"--min-he", "-0.1"}, 64},             {{"--outlier-fit", "sites:pruned"}, 1},
        {{"--outlier-fit", "sites:absent.tsv"}, 1},
    };
    for (const OptionCase& c : cases) {
        std::vector<std::string> words = {"run", "in.txt", "report.txt"};
        words.insert(words.end(), table.begin(), table.end());
        words.insert(words.end(), c.words.begin(), c.words.end());
        const RunResult run = testing::runCommand(words, dir.path);
        EXPECT_EQ(run.exitStatus, c.status) << c.words[0] << " " << c.words[1] << run.errors;
        EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "pruned"})) << c.words[1];
        if (c.status != 64) {
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
        }
    }
    // The table's name is none of the run's other files.
    for (const std::vector<std::string>& clash :
         {std::vector<std::string>{"--outliers-table", "in.txt"}, {"--outliers-table", "report.txt"},
          {"--outliers-table", "t.tsv", "--sites-table", "t.tsv"}}) {
        std::vector<std::string> words = {"run", "in.txt", "report.txt"};
        words.insert(words.end(), clash.begin(), clash.end());
        EXPECT_EQ(testing::runCommand(words, dir.path).exitStatus, 1) << clash[1];
        EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "pruned"}));
    }
    // The fit's options mean nothing without the table.
    EXPECT_EQ(testing::runCommand({"run", "in.txt", "report.txt", "--outlier-q", "0.1"}, dir.path).exitStatus, 64);
    // A part writes no table: the gather does.
    EXPECT_EQ(testing::runCommand({"run", "in.txt", "--part", "1/2", "--partial", "p1", "--outliers-table", "o"}, dir.path)
                  .exitStatus,
              64);
}

// One data set through every route: the text input on 1 and 4 threads, its VCF, and split runs
// of 2, 3 and 7 parts gathered, with the permutation test alongside: the same table.
TEST(OutlierRoutes, TextVcfSplitAndThreadsGiveTheSameTable) {
    const SimulatedData data = testing::simulate(simulation(6, 700, 70, 12));
    TempDir dir;
    testing::writeFile(dir / "in.txt", testing::inputText(data));
    testing::writeFile(dir / "in.vcf", testing::vcfText(data));
    testing::writeFile(dir / "map.tsv", testing::populationMap(data));
    const std::vector<std::string> test = {"--permutation", "--shuffles", "30", "-q"};
    auto run = [&](std::vector<std::string> words) {
        words.insert(words.end(), test.begin(), test.end());
        const RunResult result = testing::runCommand(words, dir.path);
        EXPECT_EQ(result.exitStatus, 0) << result.errors;
    };
    run({"run", "in.txt", "one.txt", "--outliers-table", "one.tsv", "--threads", "1"});
    const std::string table = testing::readFile(dir / "one.tsv");
    const std::string report = testing::withoutMinutes(testing::readFile(dir / "one.txt"));
    ASSERT_NE(report.find("\nOutliers against the genome-wide background\n"), std::string::npos);
    run({"run", "in.txt", "four.txt", "--outliers-table", "four.tsv", "--threads", "4"});
    EXPECT_EQ(testing::readFile(dir / "four.tsv"), table);
    EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "four.txt")), report);
    for (int parts : {2, 3, 7}) {
        std::vector<std::string> gather = {"gather"};
        for (int k = 1; k <= parts; ++k) {
            const std::string name = "part" + std::to_string(k);
            run({"run", "in.txt", "--part", std::to_string(k) + "/" + std::to_string(parts), "--partial", name});
            gather.push_back(name);
        }
        gather.insert(gather.end(), {"gathered.txt", "--outliers-table", "gathered.tsv"});
        const RunResult result = testing::runCommand(gather, dir.path);
        ASSERT_EQ(result.exitStatus, 0) << result.errors;
        EXPECT_EQ(testing::readFile(dir / "gathered.tsv"), table) << parts << " parts";
        EXPECT_EQ(testing::withoutMinutes(testing::readFile(dir / "gathered.txt")), report) << parts << " parts";
    }
    run({"run", "in.vcf", "vcf.txt", "--populations", "map.tsv", "--keep-monomorphic", "--outliers-table", "vcf.tsv"});
    const testing::ReadTable fromText = testing::readTable(table);
    const testing::ReadTable fromVcf = testing::readTable(testing::readFile(dir / "vcf.tsv"));
    ASSERT_EQ(fromVcf.header.front(), "chrom");
    ASSERT_EQ(fromVcf.rows.size(), fromText.rows.size());
    for (std::size_t r = 0; r < fromText.rows.size(); ++r) {
        EXPECT_EQ(fromVcf.rows[r][0], "chr1");
        EXPECT_EQ(std::vector<std::string>(fromVcf.rows[r].begin() + 1, fromVcf.rows[r].end()), fromText.rows[r]) << r;
    }
}

} // namespace
} // namespace zelvora

namespace zelvora {
namespace {

// A gather whose fit cannot be made refuses as the run does: status 2, no table, the report says.
TEST(OutlierRoutes, AGatherWhoseFitCannotBeMadeWritesNoTable) {
    TempDir dir;
    testing::writeFile(dir / "in.txt", testing::inputText(testing::simulate(simulation(2, 300, 0, 13))));
    for (const char* part : {"1/2", "2/2"})
        ASSERT_EQ(testing::runCommand({"run", "in.txt", "--part", part, "--partial", std::string("p") + part[0]}, dir.path)
                      .exitStatus,
                  0);
    const RunResult gather = testing::runCommand(
        {"gather", "p1", "p2", "report.txt", "--outliers-table", "out.tsv", "--sites-table", "sites.tsv"}, dir.path);
    EXPECT_EQ(gather.exitStatus, 2);
    EXPECT_NE(gather.errors.find("zelvora: The outlier fit cannot be made: the likelihood has no maximum"),
              std::string::npos)
        << gather.errors;
    EXPECT_EQ(namesIn(dir.path), (std::vector<std::string>{"in.txt", "p1", "p2"}));
}

// A fit-sites file that cannot be opened is refused before the input is read, by a run of a VCF
// (no line of the read on the console) and by a gather (before its partials are read).
TEST(OutlierRoutes, AMissingFitSitesFileIsRefusedBeforeReading) {
    const SimulatedData data = testing::simulate(simulation(4, 80, 0, 14));
    TempDir dir;
    testing::writeFile(dir / "in.vcf", testing::vcfText(data));
    testing::writeFile(dir / "map.tsv", testing::populationMap(data));
    for (const char* part : {"1/2", "2/2"})
        ASSERT_EQ(testing::runCommand({"run", "in.vcf", "--populations", "map.tsv", "--part", part, "--partial",
                                       std::string("p") + part[0]},
                                      dir.path)
                      .exitStatus,
                  0);
    const std::vector<std::string> before = namesIn(dir.path);
    const std::vector<std::string> fit = {"--outliers-table", "out.tsv", "--outlier-fit", "sites:absent.tsv"};
    std::vector<std::string> run = {"run", "in.vcf", "report.txt", "--populations", "map.tsv"};
    std::vector<std::string> gather = {"gather", "p1", "p2", "report.txt"};
    for (std::vector<std::string>* words : {&run, &gather}) {
        words->insert(words->end(), fit.begin(), fit.end());
        const RunResult result = testing::runCommand(*words, dir.path);
        EXPECT_EQ(result.exitStatus, 1) << (*words)[0];
        EXPECT_EQ(result.errors, "zelvora: the fit-sites file absent.tsv could not be opened: No such file or directory\n");
        EXPECT_EQ(namesIn(dir.path), before) << (*words)[0];
    }
}

} // namespace
} // namespace zelvora
