// `zelvora run --distances FILE` through the real binary: the Mantel test of five populations
// against the exhaustive enumeration of their 120 permutations (correlation, line and p made
// here from the pairs table), the three kinds of file giving the same test where they give the
// same distances, and faulty files refused in one line that names the line, with status 2 and
// nothing written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

// The index of a name here is also its index in X and Y. It must follow the order of the
// populations in the pairs table, since the tests match distances to table rows by position alone.
const std::vector<std::string> NAMES = {"fen", "moor", "heath", "bog", "marsh"};

// Five places on a line and off it: distances that are not a function of the input order.
const double X[] = {0.0, 3.0, 1.0, 7.5, 4.0};
const double Y[] = {0.0, 1.0, 5.0, 2.0, 8.0};

// Fen to moor, for example, is hypot(3, 1), about 3.162. No two of the places coincide, so the
// distance of a pair is above 0 and its log is finite, which the --ibd-log case needs.
double distanceOf(int p, int q) { return std::hypot(X[p] - X[q], Y[p] - Y[q]); }

// The header holds the five names with no cell above the row names, so it has one field fewer than
// the rows below it.
std::string matrixText() {
    std::string text = "# Euclidean distances of the five places\n";
    for (const std::string& name : NAMES) text += name + "\t";
    // Turns the tab after the last name into the line's end, so that the header has no empty sixth
    // field.
    text.back() = '\n';
    for (int p = 0; p < 5; ++p) {
        text += NAMES[static_cast<std::size_t>(p)];
        for (int q = 0; q < 5; ++q) {
            char number[40];
            // Seventeen significant digits bring a double back unchanged, so the program works on
            // the same distances as distanceOf.
            std::snprintf(number, sizeof number, "\t%.17g", distanceOf(p, q));
            text += number;
        }
        text += "\n";
    }
    return text;
}

// std::to_string writes six decimals, which loses nothing here because the coordinates have one at
// most: 7.5 becomes 7.500000.
std::string coordinatesText() {
    // With a byte-order mark and CRLF line ends, as a spreadsheet writes it.
    std::string text = "\xEF\xBB\xBFpopulation x y\r\n";
    // In another order than the input's, with one population the input lacks.
    for (int p : {4, 2, 0, 3, 1}) text += NAMES[static_cast<std::size_t>(p)] + " " + std::to_string(X[p]) + " " + std::to_string(Y[p]) + "\n";
    // Lake is not among the input's populations. Were it counted, there would be 15 pairs, and
    // mantelLine, which looks for "10 pairs", would find no line.
    return text + "lake 9 9\n";
}

struct Fit {
    double r, slope, intercept;
};

// Least-squares line and Pearson correlation from sums about the means. Both lists must be equally
// long, and neither may be constant, or a division by zero follows. For x = 1, 2, 3 and y = 2, 4,
// 6 the sums are sxx 2, syy 8 and sxy 4, which give r = 4 / sqrt(16) = 1, slope 2 and intercept 4
// - 2 * 2 = 0.
Fit fitOf(const std::vector<double>& x, const std::vector<double>& y) {
    const double n = static_cast<double>(x.size());
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n, my = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxx = 0, syy = 0, sxy = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
        sxy += (x[i] - mx) * (y[i] - my);
    }
    return {sxy / std::sqrt(sxx * syy), sxy / sxx, my - sxy / sxx * mx};
}

// theta / (1 - theta) of each pair in table order, from the pairs table.
std::vector<double> linearisedPairs(const std::string& table) {
    // The first line read is the column header and is dropped.
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);
    std::vector<double> y;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        // Each read overwrites field, so after six of them it holds the sixth column, theta. A
        // column added before it in the table would shift this count.
        for (int f = 0; f < 6; ++f) std::getline(fields, field, '\t');
        const double theta = std::stod(field);
        // A theta of 0.2 becomes 0.2 / 0.8 = 0.25.
        y.push_back(theta / (1 - theta));
    }
    return y;
}

struct Mantel {
    double intercept, slope, r, p;
    int permutations;
};

// Reads the numbers back from the report's text. What sscanf cannot match stays 0 from the
// initialisation, so a change in the line's wording shows up as a failed comparison, such as 0
// permutations against 20000.
Mantel mantelLine(const std::string& report) {
    const std::size_t at = report.find("Isolation by distance (Mantel test, 10 pairs, ");
    Mantel m{};
    EXPECT_NE(at, std::string::npos) << report;
    // EXPECT_NE does not leave the function, and ASSERT_NE cannot be used in one that returns a
    // value, so the missing line needs its own return before at is used as an offset.
    if (at == std::string::npos) return m;
    const std::size_t eq = report.find("= ", at);
    // The intercept comes first, then the slope. %lf accepts a sign only directly before the
    // digits.
    std::sscanf(report.c_str() + eq, "= %lf %lf", &m.intercept, &m.slope);
    std::sscanf(report.c_str() + report.find("; r = ", at), "; r = %lf, p = %lf (%d", &m.r, &m.p, &m.permutations);
    return m;
}

struct DistanceCase {
    const char* name;
    std::vector<std::string> options;
};

void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.name; }

// The leading :: is needed: inside zelvora::testing a plain testing would name this namespace and
// not GoogleTest's.
class Distances : public ::testing::TestWithParam<DistanceCase> {};

// The permutations drawn against every one of the 120: the p of 20000 draws within five
// standard errors of the exact share, the correlation and the line as computed here.
TEST_P(Distances, MantelTestAgreesWithEveryPermutation) {
    const DistanceCase& c = GetParam();
    constexpr int SHUFFLES = 20000;
    TempDir dir;
    // Both files are written in every case, and the case's options choose which one is read.
    writeFile(dir / "matrix.tsv", matrixText());
    writeFile(dir / "places.txt", coordinatesText());
    std::vector<std::string> words = {"run", fixturePath("five-populations-input.txt"), "report.txt", "--pairs-table",
                                      "pairs.tsv", "--shuffles", std::to_string(SHUFFLES), "-q"};
    words.insert(words.end(), c.options.begin(), c.options.end());
    const RunResult run = runCommand(words, dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    const bool logDistance = std::find(c.options.begin(), c.options.end(), "--ibd-log") != c.options.end();

    // The y values come from the table of the same run, so the test checks the Mantel step alone
    // and takes theta as the program gives it.
    const std::vector<double> y = linearisedPairs(readFile(dir / "pairs.tsv"));
    ASSERT_EQ(y.size(), 10u);
    // Moves whole populations, not single pairs: the pair (p, q) gets the distance between the
    // places order[p] and order[q], while y stays as it is. With order 1, 0, 2, 3, 4 the pair (0,
    // 2) gets moor to heath, sqrt(20) or 4.472, in place of fen to heath, sqrt(26) or 5.099. The
    // loops run in the order of the table's rows.
    auto distancesUnder = [&](const std::vector<int>& order) {
        std::vector<double> x;
        for (int p = 0; p < 5; ++p)
            for (int q = p + 1; q < 5; ++q) {
                const double d = distanceOf(order[static_cast<std::size_t>(p)], order[static_cast<std::size_t>(q)]);
                x.push_back(logDistance ? std::log(d) : d);
            }
        return x;
    };
    // Ascending order serves twice: it is the observed arrangement, and std::next_permutation
    // reaches all arrangements only when it starts from the sorted one.
    std::vector<int> order = {0, 1, 2, 3, 4};
    const Fit observed = fitOf(distancesUnder(order), y);
    int atLeast = 0, all = 0;
    do {
        // Counts one-sidedly, only correlations as high as the observed one. The 1e-12 lets an
        // equal correlation count when rounding puts it slightly lower. The observed order is the
        // first one counted, so the exact share is at least 1/120.
        atLeast += fitOf(distancesUnder(order), y).r >= observed.r - 1e-12;
        ++all;
    } while (std::next_permutation(order.begin(), order.end()));
    ASSERT_EQ(all, 120);
    const double exact = static_cast<double>(atLeast) / all;

    const Mantel m = mantelLine(readFile(dir / "report.txt"));
    EXPECT_NEAR(m.r, observed.r, 1e-6);
    // The line's six significant figures.
    EXPECT_NEAR(m.slope, observed.slope, 6e-6 * std::fabs(observed.slope));
    // The added 1e-12 keeps the tolerance above zero if the intercept is 0.
    EXPECT_NEAR(m.intercept, observed.intercept, 6e-6 * std::fabs(observed.intercept) + 1e-12);
    EXPECT_EQ(m.permutations, SHUFFLES);
    // For an exact share of 0.05 the standard error is sqrt(0.05 * 0.95 / 20000), about 0.00154,
    // so p may differ by about 0.0077. The extra 1 / SHUFFLES allows for one draw more or less and
    // keeps the tolerance above zero when the share is 1.
    EXPECT_NEAR(m.p, exact, 5 * std::sqrt(exact * (1 - exact) / SHUFFLES) + 1.0 / SHUFFLES) << "exact " << exact;
    // The console has the same line.
    EXPECT_NE(run.errors.find("zelvora: Isolation by distance (Mantel test, 10 pairs, "), std::string::npos);
}

// The matrix and the coordinates describe the same places, so both are held to the same
// enumeration. In the log case the expected x values are logs as well.
INSTANTIATE_TEST_SUITE_P(Files, Distances,
                         ::testing::Values(DistanceCase{"Matrix", {"--distances", "matrix.tsv"}},
                                           DistanceCase{"Coordinates", {"--distances", "places.txt"}},
                                           DistanceCase{"LogDistance", {"--distances", "matrix.tsv", "--ibd-log"}}),
                         [](const ::testing::TestParamInfo<DistanceCase>& info) { return std::string(info.param.name); });

// The same permutations on any number of threads, and the report before the test's line as it
// is without it.
TEST(Distances, AddOnlyTheLastLineOfTheReport) {
    TempDir dir;
    writeFile(dir / "matrix.tsv", matrixText());
    // The two empty strings are places for the report's and the pairs table's names, which runWith
    // fills at indexes 2 and 4. Moving a word in this list means changing those indexes too.
    const std::vector<std::string> base = {"run", fixturePath("five-populations-input.txt"), "", "--pairs-table", "",
                                           "--permutation", "--shuffles", "200", "-q"};
    auto runWith = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> words = base;
        words[2] = name + ".report";
        words[4] = name + ".tsv";
        words.insert(words.end(), more.begin(), more.end());
        const RunResult run = runCommand(words, dir.path);
        EXPECT_EQ(run.exitStatus, 0) << run.errors;
        return withoutMinutes(readFile(dir / (name + ".report")));
    };
    const std::string plain = runWith("plain", {});
    const std::string one = runWith("one", {"--distances", "matrix.tsv", "--threads", "1"});
    const std::string four = runWith("four", {"--distances", "matrix.tsv", "--threads", "4"});
    EXPECT_EQ(one, four);
    // rfind with position 0 can match only at the start, so this is a prefix test. It has to be an
    // ASSERT because the substr below cuts at the length of plain.
    ASSERT_EQ(one.rfind(plain, 0), 0u);
    const std::string added = one.substr(plain.size());
    EXPECT_EQ(added.rfind("Isolation by distance (Mantel test, 10 pairs, matrix distances): theta/(1-theta) = ", 0), 0u);
    // One line end in the added text means that the test adds a single line.
    EXPECT_EQ(std::count(added.begin(), added.end(), '\n'), 1);
}

// A split run's gather gives the single run's report, the test's line included, with and without
// the permutation test (without it the parts record the shuffles and seed the line draws with).
TEST(Distances, SplitRunsGatherTheSingleRunsLine) {
    TempDir dir;
    writeFile(dir / "matrix.tsv", matrixText());
    const std::string input = fixturePath("five-populations-input.txt");
    for (const std::vector<std::string>& test :
         {std::vector<std::string>{"--permutation", "--shuffles", "300", "--seed", "-9"},
          std::vector<std::string>{"--shuffles", "700", "--seed", "-5"}}) {
        SCOPED_TRACE(test[0]);
        // The reference for both rounds of options: the gathered report and pairs table have to
        // equal what this run writes.
        std::vector<std::string> single = {"run", input, "single.report", "--pairs-table", "single.tsv", "-q",
                                           "--distances", "matrix.tsv"};
        single.insert(single.end(), test.begin(), test.end());
        ASSERT_EQ(runCommand(single, dir.path).exitStatus, 0);
        std::vector<std::string> gather = {"gather"};
        for (int k = 1; k <= 3; ++k) {
            const std::string name = "part-" + std::to_string(k) + ".partial";
            // The parts are given --pairs but no distances file; only the gather gets --distances.
            // So the parts must carry whatever the Mantel test needs besides the distances.
            std::vector<std::string> part = {"run", input, "--part", std::to_string(k) + "/3", "--partial", name, "--pairs", "-q"};
            part.insert(part.end(), test.begin(), test.end());
            const RunResult ran = runCommand(part, dir.path);
            ASSERT_EQ(ran.exitStatus, 0) << ran.errors;
            gather.push_back(name);
        }
        gather.insert(gather.end(), {"gathered.report", "--pairs-table", "gathered.tsv", "--distances", "matrix.tsv"});
        const RunResult gathered = runCommand(gather, dir.path);
        ASSERT_EQ(gathered.exitStatus, 0) << gathered.errors;
        const std::string report = withoutMinutes(readFile(dir / "single.report"));
        // Without this check the comparison below would also hold if both reports lacked the line.
        EXPECT_NE(report.find("Isolation by distance"), std::string::npos);
        EXPECT_EQ(withoutMinutes(readFile(dir / "gathered.report")), report);
        EXPECT_EQ(readFile(dir / "gathered.tsv"), readFile(dir / "single.tsv"));
    }
}

struct BadFile {
    const char* name;
    std::string text;
    std::vector<std::string> more; // options beyond --distances
    std::string message;           // after "zelvora: The distances file d.tsv: "
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

class BadDistances : public ::testing::TestWithParam<BadFile> {};

TEST_P(BadDistances, AreRefusedInOneLineAndNothingIsWritten) {
    const BadFile& c = GetParam();
    TempDir dir;
    // A text of "/" stands for a folder of that name.
    if (c.text == "/")
        std::filesystem::create_directory(dir / "d.tsv");
    else
        writeFile(dir / "d.tsv", c.text);
    // Three outputs are asked for, so that their absence afterwards shows that none was started
    // before the distances were refused. There is no -q here, so any progress line would break the
    // exact comparison of the console text.
    std::vector<std::string> words = {"run", fixturePath("five-populations-input.txt"), "report.txt", "--pairs-table",
                                      "pairs.tsv", "--sites-table", "sites.tsv", "--distances", "d.tsv"};
    words.insert(words.end(), c.more.begin(), c.more.end());
    const RunResult run = runCommand(words, dir.path);
    EXPECT_EQ(run.exitStatus, 2);
    EXPECT_EQ(run.errors, "zelvora: The distances file d.tsv: " + c.message + "\n");
    for (const char* file : {"report.txt", "pairs.tsv", "sites.tsv"}) EXPECT_FALSE(std::filesystem::exists(dir / file)) << file;
}

const std::string HEADER = "fen\tmoor\theath\tbog\tmarsh\n";
// Four rows that agree with each other, without the fifth. "marsh 4 7 9 10 0" would complete a
// symmetric matrix, and the cases below add a faulty last row or none.
const std::string ROWS_BUT_LAST = "fen\t0\t1\t2\t3\t4\nmoor\t1\t0\t5\t6\t7\nheath\t2\t5\t0\t8\t9\nbog\t3\t6\t8\t0\t10\n";

INSTANTIATE_TEST_SUITE_P(
    Faults, BadDistances,
    ::testing::Values(
        BadFile{"NotSquare", HEADER + ROWS_BUT_LAST, {}, "line 5: the matrix is not square: 5 populations in the header, 4 rows"},
        BadFile{"RowTooMany", HEADER + ROWS_BUT_LAST + "marsh\t4\t7\t9\t10\t0\nlake\t1\t1\t1\t1\t1\n", {},
                "line 7: the matrix is not square: 5 populations in the header, 6 rows"},
        BadFile{"ShortRow", HEADER + ROWS_BUT_LAST + "marsh\t4\t7\t9\n", {},
                "line 6: the matrix is not square: a name and 5 distances expected"},
        BadFile{"NotSymmetric", HEADER + ROWS_BUT_LAST + "marsh\t4\t7\t9\t11\t0\n", {},
                "line 6: the matrix is not symmetric: the distance to bog is 11 here and another in its row"},
        BadFile{"Negative", HEADER + "fen\t0\t-1\t2\t3\t4\n", {}, "line 2: the distance to moor is negative"},
        BadFile{"NotANumber", HEADER + "fen\t0\tfar\t2\t3\t4\n", {}, "line 2: the distance to moor is not a number"},
        BadFile{"MissingPopulation", "population x y\nfen 0 0\nmoor 1 1\nheath 2 2\nbog 3 3\n", {},
                "it has no population marsh"},
        BadFile{"LatitudeOutOfRange", "population latitude longitude\nfen 60 10\nmoor 91 10\n", {},
                "line 3: the latitude of moor is out of range (-90 to 90)"},
        BadFile{"LongitudeOutOfRange", "population latitude longitude\nfen 60 10\nmoor 60 -180.5\n", {},
                "line 3: the longitude of moor is out of range (-180 to 180)"},
        BadFile{"GivenTwice", "population x y\nfen 0 0\nfen 1 1\n", {}, "line 3: the population fen is given twice"},
        BadFile{"ZeroUnderLog", "population x y\nfen 0 0\nmoor 0 0\nheath 2 2\nbog 3 3\nmarsh 4 4\n", {"--ibd-log"},
                "the distance of fen to moor is 0, which has no log (--ibd-log)"},
        BadFile{"Empty", "# nothing\n\n", {}, "it holds no population"},
        BadFile{"AFolder", "/", {}, "it is a folder"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// A distances file that cannot be opened is refused before a VCF is read (no line of the read on
// the console), by the run and by the gather, in the line its read would give.
TEST(BadDistances, AnAbsentFileIsRefusedBeforeReading) {
    TempDir dir;
    const std::vector<std::string> vcf = {examplePath("char-lakes.vcf.gz"), "--populations",
                                          examplePath("char-lakes-populations.tsv")};
    std::vector<std::string> part = {"run"};
    part.insert(part.end(), vcf.begin(), vcf.end());
    part.insert(part.end(), {"--part", "1/1", "--partial", "p1", "--pairs"});
    // The gather below needs a readable p1. If this run failed, the gather could be refused for
    // another reason than the distances file.
    ASSERT_EQ(runCommand(part, dir.path).exitStatus, 0);
    std::vector<std::string> run = {"run"};
    run.insert(run.end(), vcf.begin(), vcf.end());
    run.push_back("report.txt");
    std::vector<std::string> gather = {"gather", "p1", "report.txt"};
    // Pointers let the loop extend both command lines in place with the same options, so the run
    // and the gather are held to the same message.
    for (std::vector<std::string>* words : {&run, &gather}) {
        words->insert(words->end(), {"--pairs-table", "pairs.tsv", "--distances", "absent.tsv"});
        const RunResult result = runCommand(*words, dir.path);
        EXPECT_EQ(result.exitStatus, 2) << (*words)[0];
        // The whole console text is compared, so a single line about reading the VCF before the
        // refusal would fail the test.
        EXPECT_EQ(result.errors, "zelvora: The distances file absent.tsv: it cannot be opened: No such file or directory\n");
        for (const char* file : {"report.txt", "pairs.tsv"}) EXPECT_FALSE(std::filesystem::exists(dir / file)) << file;
    }
}

} // namespace
} // namespace zelvora::testing
