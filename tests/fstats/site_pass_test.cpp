// The first pass site by site: each site worked out on its own, on any number of threads, gives
// the report and tables of the pass over whole tables, byte for byte; and the sites read from the
// permutation test's planes are the sites read from the genotypes they were made of.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fstats/fstats.hpp"
#include "fstats/site_pass.hpp"
#include "base/allele_table.hpp"
#include "base/input_reader.hpp"
#include "permutation/observed_planes.hpp"
#include "permutation/shuffle_input.hpp"
#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

// A structured input of many sites, spanning many blocks of sites and of genotypes: every code,
// the missing mark, a few unknown characters, sites fixed or absent in some populations, and a
// population whose name returns after another (a population of its own).
std::string manySitesInput(int nSites) {
    std::mt19937 random(11);
    const char* const names[] = {"Varangerfjorden", "Lofoten", "Varangerfjorden", "Hardangervidda"};
    const int sizes[] = {13, 7, 2, 21};
    int nRecords = 0;
    for (int size : sizes) nRecords += size;
    std::string input = "Many sites, four populations\n" + std::to_string(nRecords) + "\n" + std::to_string(nSites) + "\n";
    for (int s = 1; s <= nSites; ++s) input += std::to_string(10 * s) + (s < nSites ? " " : "\n");
    const std::string codes = "ACGTRYMWSK1234-";
    int i = 0;
    for (int p = 0; p < 4; ++p) {
        for (int n = 0; n < sizes[p]; ++n, ++i) {
            std::string genotype;
            for (int s = 0; s < nSites; ++s) {
                const unsigned draw = random() % 1000;
                if (s % 97 == 5) genotype += 'A'; // fixed everywhere
                else if (s % 89 == 3 && p == 1) genotype += '.'; // nobody scored in one population
                else if (draw < 20) genotype += '.';
                else if (draw == 20 && i % 7 == 0) genotype += 'N'; // unknown: reported, then missing
                else if (draw < 600) genotype += "AGR"[(s + draw) % 3];
                else genotype += codes[draw % codes.size()];
            }
            input += std::string(names[p]) + " " + genotype + "\n";
        }
    }
    return input;
}

struct Written {
    int status;
    std::string console;
    std::string report;
    std::string sites;
    std::string alleles;
};

Written runWith(const TempDir& dir, const std::string& input, const std::vector<std::string>& options,
                const std::string& tag) {
    std::vector<std::string> arguments = {"run", (dir / input).string(), (dir / (tag + ".txt")).string(), "--quiet",
                                          "--sites-table", (dir / (tag + "-sites.tsv")).string(),
                                          "--alleles-table", (dir / (tag + "-alleles.tsv")).string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const RunResult run = runCommand(arguments, dir.path);
    return {run.exitStatus, run.console + run.errors, withoutMinutes(readFile(dir / (tag + ".txt"))),
            readFile(dir / (tag + "-sites.tsv")), readFile(dir / (tag + "-alleles.tsv"))};
}

// The site columns of a sites table (those before the permutation test's).
std::string siteColumns(const std::string& table) {
    std::string kept;
    std::size_t at = 0;
    while (at < table.size()) {
        std::size_t end = table.find('\n', at);
        if (end == std::string::npos) end = table.size();
        const std::string line = table.substr(at, end - at);
        std::size_t cut = 0;
        for (int field = 0; field < 11 && cut != std::string::npos; ++field) cut = line.find('\t', cut + 1);
        kept += line.substr(0, cut) + "\n";
        at = end + 1;
    }
    return kept;
}

// Every number of threads writes one thread's bytes, with the test (the alleles table read from
// its planes) and without (read from the genotypes); and the two write the same alleles table and
// the same site columns.
TEST(SitePass, ManySitesGiveTheBytesOfOneThreadWithAndWithoutTheTest) {
    TempDir dir;
    writeFile(dir / "input.txt", manySitesInput(9000));
    for (const bool test : {false, true}) {
        SCOPED_TRACE(test ? "with the test" : "without the test");
        std::vector<std::string> options = {"--threads", "1"};
        if (test) options.insert(options.end(), {"--permutation", "--shuffles", "40"});
        const Written one = runWith(dir, "input.txt", options, test ? "one-test" : "one");
        ASSERT_EQ(one.status, 0) << one.console;
        EXPECT_NE(one.console.find("Unknown character in nuc. seq. LINE "), std::string::npos);
        for (const char* threads : {"3", "8"}) {
            options[1] = threads;
            const Written many = runWith(dir, "input.txt", options, test ? "many-test" : "many");
            EXPECT_EQ(many.status, 0) << threads;
            // Compared whole, never printed: each is megabytes.
            EXPECT_TRUE(many.console == one.console) << threads;
            EXPECT_TRUE(many.report == one.report) << threads;
            EXPECT_TRUE(many.sites == one.sites) << threads;
            EXPECT_TRUE(many.alleles == one.alleles) << threads;
        }
    }
    EXPECT_TRUE(readFile(dir / "one-test-alleles.tsv") == readFile(dir / "one-alleles.tsv"));
    EXPECT_TRUE(siteColumns(readFile(dir / "one-test-sites.tsv")) == siteColumns(readFile(dir / "one-sites.tsv")));
}

// The report the first pass prints site by site is the report of the pass over whole tables
// (the tally, the allele table and reportPass), and the values it keeps are that pass's.
TEST(SitePass, FirstPassWritesTheReportOfThePassOverWholeTables) {
    TempDir dir;
    writeFile(dir / "many.txt", manySitesInput(1500));
    const std::string path = (dir / "many.txt").string();
    auto tables = std::make_unique<RunData>();
    std::FILE* in = std::fopen(path.c_str(), "r");
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    ASSERT_NE(out, nullptr);
    InputFault fault{};
    ::testing::internal::CaptureStdout();
    const bool read = firstPass(in, out, *tables, nullptr, fault, 4);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read) << fault.text;

    // The same input through the tally and a table of every population and site.
    auto whole = std::make_unique<RunData>();
    auto tally = std::make_unique<GenotypeTally>();
    auto alleles = std::make_unique<AlleleTable>();
    std::rewind(in);
    std::FILE* wholeOut = std::tmpfile();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(readInputFile(in, wholeOut, whole->sites, whole->populations, *tally, fault)) << fault.text;
    ::testing::internal::GetCapturedStdout();
    buildAlleleTable(*tally, whole->populations.nPop, whole->populations.sampleSize, whole->sites.nSites, *alleles);
    const ObservedValues observed = reportPass(whole->sites, whole->populations, *alleles, wholeOut);
    EXPECT_TRUE(streamText(out) == streamText(wholeOut));
    for (int s = 1; s <= tables->sites.nSites; ++s) {
        EXPECT_EQ(tables->observed.obsFst[s], observed.obsFst[s]) << s;
        EXPECT_EQ(tables->observed.obsTheta[s], observed.obsTheta[s]) << s;
    }
    std::fclose(in);
    std::fclose(out);
    std::fclose(wholeOut);
}

// Each site read back from the planes, under the populations' own masks, is the site read from
// the genotypes: the same counts, so the same frequencies to the bit.
TEST(SitePass, PlanesStandInForTheGenotypes) {
    TempDir dir;
    writeFile(dir / "many.txt", manySitesInput(5000));
    const std::string path = (dir / "many.txt").string();
    auto tables = std::make_unique<RunData>();
    std::FILE* in = std::fopen(path.c_str(), "r");
    std::FILE* out = std::tmpfile();
    ASSERT_NE(in, nullptr);
    InputFault fault{};
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(firstPass(in, out, *tables, nullptr, fault, 2)) << fault.text;
    ::testing::internal::GetCapturedStdout();
    ShuffleInput input;
    ASSERT_TRUE(readShuffleInput(in, *tables, input, fault)) << fault.text;
    ObservedPlanes planes;
    startObservedPlanes(planes, input, 1);
    SiteData fromGenotypes;
    SiteData fromPlanes;
    sizeSiteData(fromGenotypes, tables->populations.nPop);
    sizeSiteData(fromPlanes, tables->populations.nPop);
    for (int s = 1; s <= tables->sites.nSites; ++s) {
        siteDataOfGenotypes(tables->genotypes, tables->populations, s, fromGenotypes);
        siteDataOfPlanes(planes, tables->populations, 0, s, fromPlanes);
        ASSERT_EQ(fromPlanes.nScored, fromGenotypes.nScored) << s;
        for (int k = 1; k <= N_ALLELES; ++k) {
            ASSERT_EQ(fromPlanes.freq[k], fromGenotypes.freq[k]) << s << " allele " << k;
            ASSERT_EQ(fromPlanes.het[k], fromGenotypes.het[k]) << s << " allele " << k;
            ASSERT_EQ(fromPlanes.copies[k], fromGenotypes.copies[k]) << s << " allele " << k;
        }
    }
    // Made again on several threads, the planes are the same, block by block.
    ShuffleInput again;
    planesOfGenotypes(tables->genotypes, true, 3, again.planes);
    EXPECT_EQ(again.planes.firstPlane, input.planes.firstPlane);
    EXPECT_EQ(again.planes.planeCode, input.planes.planeCode);
    EXPECT_EQ(again.planes.bits, input.planes.bits);
    EXPECT_EQ(again.planes.planeTotal, input.planes.planeTotal);
    EXPECT_EQ(again.planes.unknownChars, input.planes.unknownChars);
    EXPECT_TRUE(tables->genotypes.blocks.empty()) << "let go once the planes stand in for them";
    std::fclose(in);
    std::fclose(out);
}

// A header may declare a negative count of records: none is read, as for a count of 0, and the
// permutation test runs over none as well (it once stopped on a table of -1 records).
TEST(SitePass, ANegativeCountOfRecordsReadsNoneWithTheTestToo) {
    TempDir dir;
    writeFile(dir / "negative.txt", "Title\n-1\n2\n5 9\nA AC\n");
    writeFile(dir / "zero.txt", "Title\n0\n2\n5 9\nA AC\n");
    for (const char* input : {"negative", "zero"}) {
        const RunResult run = runCommand({"run", (dir / (std::string(input) + ".txt")).string(),
                                          (dir / (std::string(input) + ".report")).string(), "--permutation", "--quiet"},
                                         dir.path);
        EXPECT_EQ(run.exitStatus, 0) << input << ": " << run.errors;
    }
    EXPECT_EQ(readFile(dir / "negative.report"), readFile(dir / "zero.report"));
}

} // namespace
} // namespace zelvora::testing
