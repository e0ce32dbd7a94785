// `zelvora run ... --windows SIZE[:STEP] --windows-table FILE` through the real binary: each
// window's theta and Fst(w) are sums made here from the sites table's own columns, its p-values
// and points counts made here over the shuffles dealt again, and every number of threads writes
// the same bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "permutation/permutation_engine.hpp"
#include "permutation/value_sort.hpp"
#include "support/first_pass.hpp"
#include "support/test_support.hpp"
#include "tables/report_agreement.hpp"

namespace zelvora {
namespace {

using testing::ParsedTable;
using testing::parseTable;
using testing::RunResult;
using testing::TempDir;

const std::string SIX_POPULATIONS = testing::fixturePath("generated-6-populations-20-sites.txt");
const std::string CHAR_LAKES = testing::examplePath("char-lakes.vcf.gz");
const std::string CHAR_LAKES_MAP = testing::examplePath("char-lakes-populations.tsv");

// Turns a table field into a double. The comparisons with same() need a field written NA to arrive
// here as NaN.
double number(const std::string& field) { return testing::value(field); }

// Both NaN, or equal.
bool same(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// One run of the command with its two tables, parsed. After a failed run the tables and
// windowsText stay empty, so a test must check result.exitStatus before it reads a row.
// windowsText keeps the raw text for comparing runs byte by byte.
struct TablesRun {
    RunResult result;
    ParsedTable sites;
    ParsedTable windows;
    std::string windowsText;
};

// `zelvora run INPUT report.txt --sites-table sites.tsv --windows RULE --windows-table windows.tsv`
// with the further arguments.
TablesRun runWithWindows(const TempDir& dir, const std::vector<std::string>& input, const std::string& rule,
                         const std::vector<std::string>& more = {}) {
    // The input words go straight after "run", so a VCF can bring its own "--populations MAP"
    // along before the report's name.
    std::vector<std::string> words = {"run"};
    words.insert(words.end(), input.begin(), input.end());
    for (const char* word : {"report.txt", "--sites-table", "sites.tsv", "--windows-table", "windows.tsv", "-q"})
        words.emplace_back(word);
    words.push_back("--windows");
    words.push_back(rule);
    words.insert(words.end(), more.begin(), more.end());
    TablesRun run;
    run.result = testing::runCommand(words, dir.path);
    // A failed run may have written no tables, so they are not read; the caller sees the exit
    // status and the error text.
    if (run.result.exitStatus != 0) return run;
    run.sites = parseTable(testing::readFile(dir / "sites.tsv"));
    run.windowsText = testing::readFile(dir / "windows.tsv");
    run.windows = parseTable(run.windowsText);
    return run;
}

// One run for WindowValues: input holds the input path and any options that go with it, rule the
// text given to --windows. With permutation set, 99 shuffles are added, which must leave the sums
// as they are and add 14 columns.
struct SumCase {
    const char* name;
    std::vector<std::string> input;
    std::string rule;
    bool permutation;
};

// Lets GoogleTest print a failing case by its name.
void PrintTo(const SumCase& c, std::ostream* os) { *os << c.name; }

class WindowValues : public ::testing::TestWithParam<SumCase> {};

// A window holds the sites whose position it covers, on its contig; its theta is the ratio of
// their summed components, theta_a / (theta_a + theta_b + theta_c), over the sites with a
// theta, its Fst(w) the mean of their defined Fst(w). Every window that holds a site has a row.
TEST_P(WindowValues, AreSumsOfTheSitesTablesColumns) {
    const SumCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> more = {"--threads", "2"};
    if (c.permutation) more.insert(more.end(), {"--permutation", "--shuffles", "99"});
    const TablesRun run = runWithWindows(dir, c.input, c.rule, more);
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
    // Only a VCF run's sites table has a chrom column, so its presence decides how rows are
    // grouped and which columns the windows table must open with.
    const bool vcf = !run.sites.rows.empty() && run.sites.rows[0].count("chrom") == 1;
    std::vector<std::string> columns = {"start", "end", "n_sites", "fst_w", "theta"};
    if (vcf) columns.insert(columns.begin(), "chrom");
    // For text input without the test that makes 5 + 0 + 2 = 7 columns; for a VCF with it, 6 + 14
    // + 2 = 22.
    EXPECT_EQ(run.windows.columns.size(), columns.size() + (c.permutation ? 14 : 0) + 2);
    for (std::size_t k = 0; k < columns.size(); ++k) EXPECT_EQ(run.windows.columns[k], columns[k]);
    EXPECT_EQ(run.windows.columns.back(), "theta_den");

    // "100:50" gives size 100 and step 50. "60" has no colon, so substr takes the whole text and
    // the step equals the size, which sets the windows end to end.
    const std::size_t colon = c.rule.find(':');
    const long long size = std::stoll(c.rule.substr(0, colon));
    const long long step = colon == std::string::npos ? size : std::stoll(c.rule.substr(colon + 1));
    // Every window that would hold a site, in table order, worked out from the sites' positions.
    std::vector<std::string> expectedKeys;
    // The next row of the windows table to be matched. It moves on only for a window that holds a
    // site, so a missing, extra or misplaced row shows up as a wrong start or end, or in the final
    // count.
    std::size_t row = 0;
    // Each round takes one contig, the run of rows from first to last with the same chrom. Text
    // input has no contigs, so its whole table is one run. Window numbering starts again at
    // position 1 for each contig.
    for (std::size_t first = 0; first < run.sites.rows.size();) {
        const std::string chrom = vcf ? run.sites.rows[first].at("chrom") : "";
        std::size_t last = first;
        while (last + 1 < run.sites.rows.size() && (!vcf || run.sites.rows[last + 1].at("chrom") == chrom)) ++last;
        // The last row has the contig's highest position, since --windows refuses sites that are
        // out of order.
        const long long lastPos = std::stoll(run.sites.rows[last].at("position"));
        // The bundled VCF's header gives lengths its last sites lie past: its windows end there.
        const long long contigEnd = vcf ? lastPos : 0;
        // A window that starts past the last site can hold none, so the loop may stop there. With
        // "30:90" the starts are 1, 91, 181 and so on, and positions 31 to 90 fall in no window.
        for (long long start = 1; start <= lastPos; start += step) {
            // On a VCF the end is cut to the contig's: with size 100 and a last site at 130, the
            // window from 101 ends at 130, not 200. A contigEnd of 0 means no cut.
            const long long end = contigEnd > 0 ? std::min(start + size - 1, contigEnd) : start + size - 1;
            double a = 0, b = 0, cc = 0, fst = 0;
            // held counts every site in the window, nTheta and nFst only those with a defined
            // value. A window whose sites are all NA is therefore still expected as a row, with
            // n_sites 0.
            int nTheta = 0, nFst = 0, held = 0;
            for (std::size_t s = first; s <= last; ++s) {
                const auto& site = run.sites.rows[s];
                const long long pos = std::stoll(site.at("position"));
                if (pos < start || pos > end) continue;
                ++held;
                // theta and Fst(w) are tested apart, because a site may have one and not the
                // other. An NA site adds to neither the sum nor the count.
                if (site.at("theta") != "NA") {
                    a += number(site.at("theta_a"));
                    b += number(site.at("theta_b"));
                    cc += number(site.at("theta_c"));
                    ++nTheta;
                }
                if (site.at("fst_w") != "NA") {
                    fst += number(site.at("fst_w"));
                    ++nFst;
                }
            }
            // No row is expected for an empty window, so row must not move on.
            if (held == 0) continue;
            SCOPED_TRACE(chrom + " " + std::to_string(start) + "-" + std::to_string(end));
            // Stops the test before the index below would run past a table that is too short.
            ASSERT_LT(row, run.windows.rows.size());
            const auto& window = run.windows.rows[row++];
            if (vcf) {
                EXPECT_EQ(window.at("chrom"), chrom);
            }
            EXPECT_EQ(window.at("start"), std::to_string(start));
            EXPECT_EQ(window.at("end"), std::to_string(end));
            // n_sites is the number of sites with a theta, which can be smaller than the number
            // the window covers.
            EXPECT_EQ(window.at("n_sites"), std::to_string(nTheta));
            // Equality is exact, so the sums here are added in site order: floating-point addition
            // in another order can differ in the last bits. Summed components of 1, 2 and 1 give 1
            // / (1 + 3) = 0.25.
            EXPECT_TRUE(same(number(window.at("theta")), nTheta > 0 ? a / (a + b + cc) : std::nan(""))) << window.at("theta");
            EXPECT_TRUE(same(number(window.at("fst_w")), nFst > 0 ? fst / nFst : std::nan(""))) << window.at("fst_w");
        }
        first = last + 1;
    }
    EXPECT_EQ(row, run.windows.rows.size());
    // Two windows at least, so that no case passes on a table too small to show a wrong step or
    // order.
    EXPECT_GT(row, 1u);
}

// The rules cover a step below the size (overlap), equal to it (windows end to end) and above it
// (gaps). The VCF cases add the grouping by contig.
INSTANTIATE_TEST_SUITE_P(
    Runs, WindowValues,
    ::testing::Values(SumCase{"TextInputOverlapping", {SIX_POPULATIONS}, "100:50", false},
                      SumCase{"TextInputAdjacentWithTest", {SIX_POPULATIONS}, "60", true},
                      SumCase{"TextInputGaps", {SIX_POPULATIONS}, "30:90", false},
                      SumCase{"VcfTwoContigs", {CHAR_LAKES, "--populations", CHAR_LAKES_MAP}, "50000:20000", false},
                      SumCase{"VcfTwoContigsWithTest", {CHAR_LAKES, "--populations", CHAR_LAKES_MAP}, "100000", true}),
    [](const ::testing::TestParamInfo<SumCase>& info) { return std::string(info.param.name); });

// printf's six decimals read back by strtof: how a shuffle value and the observed value are kept.
float storedAsText(double value) {
    // Room for the longest double in this format: a sign, 309 digits, the point and six decimals
    // make 317 characters. A value of 0.12345678 becomes 0.123457 as a float; a NaN is printed as
    // text that strtof reads back as NaN.
    char field[400];
    std::snprintf(field, sizeof field, "%10.6f", value);
    return std::strtof(field, nullptr);
}

// Reads the field straight to float, since the expected points are floats and are compared
// exactly.
float floatField(const std::string& field) { return field == "NA" ? std::nanf("") : std::strtof(field.c_str(), nullptr); }

bool sameFloat(float a, float b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The run's shuffles dealt again here, each shuffled data set tallied from the plain records and
// put through the report pass; each window's values summed here from those sites' components,
// and counted against the table's observed values: its p is (1 + k) / (1 + n), its points the
// values at ranks ceil(0.95 n) and ceil(0.99 n), its experimentwise p and the thresholds those of
// the per-shuffle maxima over the windows.
TEST(WindowPValues, AreTheCountsOfTheShuffles) {
    // With 199 shuffles the p-values are whole multiples of 1/200.
    const int n = 199;
    // The run and drawShuffles below must get the same seed and the same n, or the shuffles
    // compared are not the same ones.
    const int seed = -31;
    TempDir dir;
    const TablesRun run = runWithWindows(dir, {SIX_POPULATIONS}, "100:50",
                                         {"--permutation", "--shuffles", std::to_string(n), "--seed",
                                          std::to_string(seed), "--threads", "3"});
    ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;

    testing::FirstPass first;
    // A fatal failure inside a helper only leaves the helper; this wrapper makes it end the test
    // as well.
    ASSERT_NO_FATAL_FAILURE(testing::runFirstPass(SIX_POPULATIONS, first));
    const PopulationList& populations = first.populations();
    const int nPop = populations.nPop;
    const testing::PlainRecords records = testing::plainRecords(SIX_POPULATIONS);
    const int nSites = records.nSites;
    std::vector<std::uint16_t> labels;
    // One label per individual, populations numbered from 1 and in order: sample sizes 2 and 3
    // give 1 1 2 2 2.
    for (int p = 1; p <= nPop; ++p) labels.insert(labels.end(), static_cast<std::size_t>(populations.sampleSize[p]), p);
    ASSERT_EQ(labels.size(), records.names.size());
    // A label must change exactly where the record's name does. The shuffles are applied by record
    // number, so labels in another order than the records would deal out different data sets.
    for (std::size_t i = 1; i < labels.size(); ++i)
        ASSERT_EQ(labels[i] == labels[i - 1], records.names[i] == records.names[i - 1]) << "populations in runs";
    ShuffleDeck deck;
    drawShuffles(labels, n, seed, deck);

    // Each window's sites, from the table's bounds and the sites' positions.
    const std::size_t nWindows = run.windows.rows.size();
    // Which sites count is settled once, from the observed table, and stays the same for every
    // shuffle. A site that is NA in the observed data adds nothing to any shuffle's sum.
    std::vector<std::vector<int>> thetaSites(nWindows), fstSites(nWindows);
    for (std::size_t w = 0; w < nWindows; ++w) {
        const long long start = std::stoll(run.windows.rows[w].at("start"));
        const long long end = std::stoll(run.windows.rows[w].at("end"));
        for (int s = 1; s <= nSites; ++s) {
            // Sites are numbered from 1 and table rows from 0, so site s is row s - 1.
            const auto& site = run.sites.rows[static_cast<std::size_t>(s) - 1];
            const long long pos = std::stoll(site.at("position"));
            if (pos < start || pos > end) continue;
            if (site.at("theta") != "NA") thetaSites[w].push_back(s);
            if (site.at("fst_w") != "NA") fstSites[w].push_back(s);
        }
    }

    // A genotype's tally index is its place in this string plus one: A is 1, R is 5 and the final
    // dash is 15. The order must match the one buildAlleleTable reads.
    static constexpr char CODES[] = "ACGTRYMWSK1234-";
    // Entry 0 is spare, so that shuffles, and later ranks, run from 1 to n.
    std::vector<std::vector<float>> fstColumn(nWindows, std::vector<float>(n + 1)),
        thetaColumn(nWindows, std::vector<float>(n + 1));
    std::vector<float> maxFst(n + 1), maxTheta(n + 1);
    // These four are allocated once and used again for every shuffle. The tally only ever adds, so
    // it has to be cleared at the start of each round.
    auto tally = std::make_unique<GenotypeTally>();
    auto alleles = std::make_unique<AlleleTable>();
    // A copy of the real populations, of which only the sample sizes are replaced for each
    // shuffle.
    auto shuffled = std::make_unique<PopulationList>(populations);
    auto pass = std::make_unique<ReportPass>();
    // reportPass writes its report to a stream; only the values it returns and leaves in pass are
    // wanted here.
    std::FILE* devNull = std::fopen("/dev/null", "w");
    ASSERT_NE(devNull, nullptr);
    for (int permNo = 1; permNo <= n; ++permNo) {
        *tally = GenotypeTally{};
        shuffled->sampleSize.fill(0);
        for (std::size_t j = 0; j < records.genotypes.size(); ++j) {
            // The label goes to the whole record, so an individual's genotypes at all sites move
            // together.
            const int p = deck.shuffle(permNo)[j];
            ++shuffled->sampleSize[p];
            for (int s = 1; s <= nSites; ++s) {
                const char ch = records.genotypes[j][static_cast<std::size_t>(s) - 1];
                // strchr also finds the string's closing null, which would give index 16, hence
                // the test for '\0' below. A character not in CODES counts as missing.
                const char* code = std::strchr(CODES, ch);
                if (code != nullptr && ch != '\0') ++tally->count[p][s][code - CODES + 1];
                else ++tally->missing[p][s];
            }
        }
        *alleles = AlleleTable{};
        // The order is fixed: the alleles come from the finished tally and sample sizes, and the
        // report pass from the alleles.
        buildAlleleTable(*tally, nPop, shuffled->sampleSize, nSites, *alleles);
        *pass = ReportPass{};
        const ObservedValues values = reportPass(first.tables->sites, *shuffled, *alleles, devNull, pass.get());
        // Undefined windows take no part in the maxima. If none is defined, the maximum stays at
        // -1.
        double largestFst = -1, largestTheta = -1;
        for (std::size_t w = 0; w < nWindows; ++w) {
            double a = 0, b = 0, c = 0, fst = 0;
            for (int s : thetaSites[w]) {
                // Alleles are summed to a site's component first, and only then added to the
                // window's. Adding them straight to the window could round differently and upset
                // the exact comparisons below.
                double siteA = 0, siteB = 0, siteC = 0;
                for (int k = 1; k <= N_ALLELES; ++k) {
                    siteA += pass->stats.varA[k][s];
                    siteB += pass->stats.varB[k][s];
                    siteC += pass->stats.varC[k][s];
                }
                a += siteA;
                b += siteB;
                c += siteC;
            }
            for (int s : fstSites[w]) fst += values.obsFst[s];
            // No site with a theta, or components that sum to 0, leave theta undefined for this
            // shuffle; it is stored as NaN.
            const double theta = thetaSites[w].empty() || a + b + c == 0 ? std::nan("") : a / (a + b + c);
            const double meanFst = fstSites[w].empty() ? std::nan("") : fst / static_cast<double>(fstSites[w].size());
            if (!std::isnan(theta)) largestTheta = std::max(largestTheta, theta);
            if (!std::isnan(meanFst)) largestFst = std::max(largestFst, meanFst);
            fstColumn[w][permNo] = storedAsText(meanFst);
            thetaColumn[w][permNo] = storedAsText(theta);
        }
        // The maxima are cut to float without the six-decimal rounding that the columns get. Each
        // comparison below therefore treats the observed value in the same way as the values it is
        // set against.
        maxFst[permNo] = static_cast<float>(largestFst);
        maxTheta[permNo] = static_cast<float>(largestTheta);
    }
    std::fclose(devNull);

    // For 199 shuffles 0.95 n is 189.05, so the rank is 190, and 0.99 n is 197.01, so it is 198.
    // The small subtraction keeps a whole product, such as 190 for n = 200, from being pushed up a
    // rank by rounding.
    const int rank95 = static_cast<int>(std::ceil(0.95 * n - 1e-9));
    const int rank99 = static_cast<int>(std::ceil(0.99 * n - 1e-9));
    // The observed data count as one more arrangement, so p is never 0: a count of 9 gives 10 /
    // 200 = 0.05, a count of 0 gives 0.005.
    auto pOf = [n](long count) { return (1.0 + count) / (1.0 + n); };
    int between = 0;
    for (std::size_t w = 0; w < nWindows; ++w) {
        const auto& window = run.windows.rows[w];
        SCOPED_TRACE("window " + window.at("start") + "-" + window.at("end"));
        const double observedFst = number(window.at("fst_w"));
        const double observedTheta = number(window.at("theta"));
        long fstCount = 0, thetaCount = 0, fstMaxCount = 0, thetaMaxCount = 0;
        for (int permNo = 1; permNo <= n; ++permNo) {
            const float fst = fstColumn[w][permNo], theta = thetaColumn[w][permNo];
            // A shuffle with no defined value counts as if it reached the observed one, which can
            // only raise p. Ties count too, so both sides must have the same rounding.
            fstCount += std::isnan(fst) || fst >= storedAsText(observedFst);
            thetaCount += std::isnan(theta) || theta >= storedAsText(observedTheta);
            fstMaxCount += maxFst[permNo] >= static_cast<float>(observedFst);
            thetaMaxCount += maxTheta[permNo] >= static_cast<float>(observedTheta);
        }
        // A window with no observed value must show NA for its p, whatever the count.
        EXPECT_TRUE(same(number(window.at("fst_w_p")), std::isnan(observedFst) ? observedFst : pOf(fstCount)));
        EXPECT_TRUE(same(number(window.at("theta_p")), std::isnan(observedTheta) ? observedTheta : pOf(thetaCount)));
        EXPECT_TRUE(same(number(window.at("fst_w_p_experimentwise")),
                         std::isnan(observedFst) ? observedFst : pOf(fstMaxCount)));
        EXPECT_TRUE(same(number(window.at("theta_p_experimentwise")),
                         std::isnan(observedTheta) ? observedTheta : pOf(thetaMaxCount)));
        // Sorts in place, so from here the index into a column is a rank and no longer a shuffle
        // number.
        sortShuffleValues(n, fstColumn[w].data());
        sortShuffleValues(n, thetaColumn[w].data());
        if (!fstSites[w].empty()) {
            EXPECT_TRUE(sameFloat(floatField(window.at("fst_w_perm_95")), fstColumn[w][rank95]));
            EXPECT_TRUE(sameFloat(floatField(window.at("fst_w_perm_99")), fstColumn[w][rank99]));
        }
        if (!thetaSites[w].empty()) {
            EXPECT_TRUE(sameFloat(floatField(window.at("theta_perm_95")), thetaColumn[w][rank95]));
            EXPECT_TRUE(sameFloat(floatField(window.at("theta_perm_99")), thetaColumn[w][rank99]));
        }
        // Counts the windows whose theta p lies strictly between 1 / (1 + n) and 1. Without one, a
        // count that is wrong in the middle range could go unseen.
        between += thetaCount > 0 && thetaCount < n;
    }
    sortShuffleValues(n, maxFst.data());
    sortShuffleValues(n, maxTheta.data());
    // The thresholds come from the maxima over all windows, so every row must repeat the same four
    // values.
    for (const auto& window : run.windows.rows) {
        EXPECT_EQ(floatField(window.at("fst_w_experimentwise_95")), maxFst[rank95]);
        EXPECT_EQ(floatField(window.at("fst_w_experimentwise_99")), maxFst[rank99]);
        EXPECT_EQ(floatField(window.at("theta_experimentwise_95")), maxTheta[rank95]);
        EXPECT_EQ(floatField(window.at("theta_experimentwise_99")), maxTheta[rank99]);
    }
    EXPECT_GT(between, 0) << "the input should give window p-values other than the extremes";
}

// The windows' sums go on from block to block in site order, so the table's bytes are the same
// for any number of threads.
TEST(WindowsTable, IsTheSameForEveryNumberOfThreads) {
    // Holds the one-thread run's table, which the later run must match.
    std::string first;
    for (const char* threads : {"1", "4"}) {
        TempDir dir;
        // The raw text is compared, not the parsed numbers, so a difference in the last printed
        // digit fails as well.
        const TablesRun run = runWithWindows(dir, {CHAR_LAKES, "--populations", CHAR_LAKES_MAP}, "40000:10000",
                                             {"--permutation", "--shuffles", "300", "--threads", threads});
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.errors;
        if (first.empty()) first = run.windowsText;
        else
            EXPECT_EQ(run.windowsText, first) << threads << " threads";
    }
}

// One refused run. status is the exit status expected; message need only occur somewhere in the
// error output, so a case may give just a part of it.
struct RefusedCase {
    const char* name;
    std::string input;             // the text of the input file
    std::vector<std::string> more; // further arguments
    int status;
    std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class WindowsRefused : public ::testing::TestWithParam<RefusedCase> {};

// A refusal leaves no report and no table behind.
TEST_P(WindowsRefused, WriteNothing) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    testing::writeFile(dir / "in.txt", c.input);
    std::vector<std::string> words = {"run", "in.txt", "report.txt"};
    words.insert(words.end(), c.more.begin(), c.more.end());
    const RunResult result = testing::runCommand(words, dir.path);
    EXPECT_EQ(result.exitStatus, c.status);
    EXPECT_NE(result.errors.find(c.message), std::string::npos) << result.errors;
    // These are all the output names the cases use; in.txt is not among them because the test
    // writes it itself.
    for (const char* name : {"report.txt", "windows.tsv", "sites.tsv"}) EXPECT_FALSE(std::filesystem::exists(dir / name)) << name;
}

// Four individuals and two sites, with site 1 at 30 and site 2 at 20. The cases expecting status
// 64 use it too, which shows that a bad command line is reported ahead of the order of the sites.
const std::string BACKWARDS = "Two sites out of order\n4\n2\n30 20\na AC\na AC\nb CA\nb CA\n";

// Expected statuses are 64 for a wrong command line, 2 for sites out of order and 1 for a clash of
// file names. The clash cases have positions 20 and 30, in order, so that the order cannot be what
// refuses them.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, WindowsRefused,
    ::testing::Values(
        RefusedCase{"PositionsOutOfOrder", BACKWARDS, {"--windows", "10", "--windows-table", "windows.tsv"}, 2,
                    "zelvora: --windows needs the sites in position order: site 2 (position 20) follows site 1 (position 30)\n"},
        RefusedCase{"NoTable", BACKWARDS, {"--windows", "10"}, 64, "zelvora: --windows requires --windows-table\n"},
        RefusedCase{"NoWindows", BACKWARDS, {"--windows-table", "windows.tsv"}, 64,
                    "zelvora: --windows-table requires --windows or --regions\n"},
        RefusedCase{"ZeroStep", BACKWARDS, {"--windows", "10:0", "--windows-table", "windows.tsv"}, 64,
                    "\"10:0\" is not SIZE or SIZE:STEP"},
        RefusedCase{"SameNameAsTheSitesTable", "Two sites\n4\n2\n20 30\na AC\na AC\nb CA\nb CA\n",
                    {"--windows", "10", "--windows-table", "sites.tsv", "--sites-table", "sites.tsv"}, 1,
                    "zelvora: The file sites.tsv is named for two tables\n"},
        RefusedCase{"TheInput", "Two sites\n4\n2\n20 30\na AC\na AC\nb CA\nb CA\n",
                    {"--windows", "10", "--windows-table", "in.txt"}, 1,
                    "zelvora: The file in.txt is the input file: it is left untouched\n"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace zelvora
