// `zelvora run CALLS REPORT --populations MAP` through the real binary: a VCF of two contigs is one
// data set whose report and tables agree with the same calls imported contig by contig into one
// input file; the filters leave out what counts made here say; every refusal is import-vcf's;
// the tables start with chrom; any number of threads writes the same bytes; a fault deep in a file
// read on threads is refused in import-vcf's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;
using testing::vcfHeader;
using testing::vcfRecord;

// Commands run inside a temporary directory, so this path has to resolve from there. The run's
// summary is also expected to repeat it exactly as given.
const std::string CHAR_LAKES = testing::examplePath("char-lakes.vcf.gz");
const std::string CHAR_LAKES_MAP = testing::examplePath("char-lakes-populations.tsv");

// getline drops the newline, so text ending in one gives no empty last element, while an empty
// line in the middle is kept: "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Splits at tabs and keeps empty fields: "a\t\tb" gives "a", "", "b". The result has at least one
// element even for an empty line, so callers may read row[0] without asking.
std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        out.push_back(line.substr(start, tab - start));
    // The last field has no tab after it and is added here; for a line without tabs it is the
    // whole line.
    out.push_back(line.substr(start));
    return out;
}

// An input file as import-vcf writes it: title, counts, positions, then NAME GENOTYPES records.
struct TextInput {
    // names[i] and genotypes[i] belong to the same record. A genotypes string holds one letter per
    // site, so its index is the site's number less one.
    int nSites = 0;
    std::vector<std::string> names;
    std::vector<std::string> genotypes;
};

// Reads by whitespace, so line breaks between the numbers do not matter. The result does not keep
// the positions, because joinInputs numbers the sites afresh.
TextInput parseInput(const std::string& text) {
    std::istringstream in(text);
    // The title is taken as a whole line first: it may hold spaces and digits, which the reads by
    // >> below would take for the counts.
    std::string title;
    std::getline(in, title);
    TextInput input;
    int nLines = 0;
    in >> nLines >> input.nSites;
    // The positions are read only to move past them; otherwise the first of them would be taken
    // for a record's name.
    for (int s = 0; s < input.nSites; ++s) {
        int pos = 0;
        in >> pos;
    }
    for (int i = 0; i < nLines; ++i) {
        std::string name, genotype;
        in >> name >> genotype;
        input.names.push_back(name);
        input.genotypes.push_back(genotype);
    }
    return input;
}

// One input of the contigs' inputs side by side: the same records, their sites one after the
// other, renumbered 1, 2, ... (the text format has no contigs).
std::string joinInputs(const std::vector<TextInput>& parts, const std::string& title) {
    // Needs at least one part, and the same names in the same order in each, since only
    // parts[0].names is written. Parts of 3 and 2 sites give one input of 5 sites at positions 1
    // to 5.
    int nSites = 0;
    for (const TextInput& part : parts) nSites += part.nSites;
    std::string text = title + "\n" + std::to_string(parts[0].names.size()) + "\n" + std::to_string(nSites) + "\n";
    // A space follows each position but the last, which ends the line: three sites give "1 2 3".
    for (int s = 1; s <= nSites; ++s) text += std::to_string(s) + (s == nSites ? "\n" : " ");
    // Record i is found by its index in each part, not by its name. This holds because the imports
    // share one population map.
    for (std::size_t i = 0; i < parts[0].names.size(); ++i) {
        text += parts[0].names[i] + " ";
        for (const TextInput& part : parts) text += part.genotypes[i];
        text += "\n";
    }
    return text;
}

// The VCF run's report with each site named by its number in VCF order, as the joined input
// names it: segsite:chr7:1236 becomes segsite:1, and so in the permutation test's columns.
std::string numberedSites(const std::string& report, std::vector<std::string>& labels) {
    // Filled from the segsite lines and looked up by the later rows, so it works only while a
    // site's segsite line comes before the rows that name it. The caller passes an empty labels
    // vector, or the numbering would not start at 1.
    std::map<std::string, int> number;
    std::string out;
    for (const std::string& line : lines(report)) {
        std::string shown = line;
        if (line.rfind("segsite:", 0) == 0) {
            // The prefix takes 8 characters and two spaces end the line, hence size - 10.
            // "segsite:chr7:1236  " has 19 characters, so 9 are taken from place 8: "chr7:1236".
            const std::string label = line.substr(8, line.size() - 10);
            labels.push_back(label);
            number[label] = static_cast<int>(labels.size());
            // The two spaces at the end are put back, as the reports are compared character by
            // character.
            shown = "segsite:" + std::to_string(labels.size()) + "  ";
        } else if (line.rfind("   ", 0) == 0 && line.find(':') != std::string::npos &&
                   line.find("    ", 3) != std::string::npos) {
            // The label starts after three spaces and ends at the next run of four. In "
            // chr7:1236    " end is 12, and the 9 characters from place 3 are the label.
            const std::size_t end = line.find("    ", 3);
            const auto found = number.find(line.substr(3, end - 3));
            // A row whose first words are not a known label passes unchanged, so other lines that
            // happen to hold a colon are not touched.
            if (found != number.end()) {
                char numbered[16];
                // The number is set right in four places, as the text run's report has it: site 7
                // becomes three spaces and "   7". Three spaces, the longest int and the ending
                // NUL take 15 characters, so the buffer holds any number.
                std::snprintf(numbered, sizeof numbered, "   %4i", found->second);
                shown = numbered + line.substr(end);
            }
        }
        out += shown + "\n";
    }
    return out;
}

// The table without its chrom column, each position made the site's number.
std::string withoutContigs(const std::string& table, int positionColumn) {
    // positionColumn is counted after chrom is gone: with site and position as the next columns,
    // the position is column 1.
    std::string out;
    bool header = true;
    for (const std::string& line : lines(table)) {
        std::vector<std::string> row = fields(line);
        // Checks both ways: the first line must start with chrom and no later line may. It has to
        // look before the erase below removes that cell.
        EXPECT_EQ(row[0] == "chrom", header) << line.substr(0, 80);
        row.erase(row.begin());
        // After the erase row[0] is the site's number, which is also its position in the joined
        // input. A row "chr7, 3, 1236" thus becomes "3, 3". The header keeps its own words.
        if (!header) row[static_cast<std::size_t>(positionColumn)] = row[0];
        header = false;
        std::string joined;
        for (std::size_t k = 0; k < row.size(); ++k) joined += (k == 0 ? "" : "\t") + row[k];
        out += joined + "\n";
    }
    return out;
}

// The report is written as report.txt in the command's directory, where the tests look for it. The
// extra options follow the common words.
std::vector<std::string> runVcf(const std::string& vcf, const std::string& map, std::vector<std::string> more) {
    std::vector<std::string> words = {"run", vcf, "report.txt", "--populations", map};
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// The bundled example whole: two contigs, monomorphic sites kept so that every SNP the import
// writes is in both, and the permutation test of a few shuffles, whose stream deals the same
// records in the same order.
TEST(RunVcf, TwoContigsAgreeWithTheirImportsJoinedIntoOneInput) {
    TempDir dir;
    // The order chr7, chr12 must be the VCF's own, because the joined input numbers its sites in
    // the order of the parts.
    std::vector<TextInput> parts;
    for (const char* contig : {"chr7", "chr12"}) {
        // An import takes a single contig, so each is asked for by --region and written to a file
        // of its own name.
        RunResult import = testing::runCommand({"import-vcf", CHAR_LAKES, "--populations", CHAR_LAKES_MAP, "--region",
                                                contig, "-o", std::string(contig) + ".txt"},
                                               dir.path);
        ASSERT_EQ(import.exitStatus, 0) << import.errors;
        parts.push_back(parseInput(testing::readFile(dir / (std::string(contig) + ".txt"))));
    }
    // The joined input is given the title that the VCF run is expected to make for itself, so that
    // the two reports can agree from their first line.
    const std::string title = "char-lakes.vcf.gz, 2 contigs, 42 samples";
    testing::writeFile(dir / "joined.txt", joinInputs(parts, title));
    // Shared by both runs: the permutation results can match only with the same seed and the same
    // number of shuffles.
    const std::vector<std::string> options = {"--permutation", "--shuffles", "300", "--seed", "7", "--quiet"};
    std::vector<std::string> textRun = {"run", "joined.txt", "text-report.txt", "--sites-table", "text-sites.tsv",
                                        "--alleles-table", "text-alleles.tsv"};
    textRun.insert(textRun.end(), options.begin(), options.end());
    RunResult text = testing::runCommand(textRun, dir.path);
    ASSERT_EQ(text.exitStatus, 0) << text.errors;

    // Without --keep-monomorphic the VCF run would drop sites that the imports wrote, and the
    // numbering of the two runs would part.
    std::vector<std::string> more = {"--keep-monomorphic", "--sites-table", "sites.tsv", "--alleles-table",
                                     "alleles.tsv"};
    more.insert(more.end(), options.begin(), options.end());
    RunResult vcf = testing::runCommand(runVcf(CHAR_LAKES, CHAR_LAKES_MAP, more), dir.path);
    ASSERT_EQ(vcf.exitStatus, 0) << vcf.errors;
    // Even with --quiet the summary of the reading is expected on standard error, as compared in
    // full below, while the console stays empty.
    EXPECT_EQ(vcf.console, "");
    const int nSites = parts[0].nSites + parts[1].nSites;
    // A '.' in the imported genotypes is a call written as missing. Counting them gives the
    // expected figure without trusting the run's own count.
    long long missing = 0;
    for (const TextInput& part : parts)
        for (const std::string& genotype : part.genotypes) missing += std::count(genotype.begin(), genotype.end(), '.');
    const std::string calls = std::to_string(missing);
    EXPECT_EQ(vcf.errors, "zelvora: read " + CHAR_LAKES + ": " + std::to_string(nSites) +
                              " sites of 2 contigs, 42 samples in 4 populations\n"
                              "zelvora: records skipped (not SNPs): 92 indels, 3 symbolic alleles, 7 MNPs\n"
                              "zelvora: samples left out (not in the map): 2\n"
                              "zelvora: calls written as missing: " + calls + " (" + calls +
                              " missing or half-missing, 0 haploid, 0 polyploid)\n");

    // Filled by the numberedSites call below, in the order of the report, so the checks on labels
    // must come after that comparison.
    std::vector<std::string> labels;
    const std::string report = testing::withoutMinutes(testing::readFile(dir / "report.txt"));
    EXPECT_EQ(numberedSites(report, labels), testing::withoutMinutes(testing::readFile(dir / "text-report.txt")));
    ASSERT_EQ(static_cast<int>(labels.size()), nSites);
    // Each site named by its contig and POS, the contigs in the VCF's order, no two alike.
    EXPECT_EQ(labels.front().rfind("chr7:", 0), 0u);
    // Counting from 0, the place after the first part's sites is the first site of the second
    // contig.
    EXPECT_EQ(labels[static_cast<std::size_t>(parts[0].nSites)].rfind("chr12:", 0), 0u);
    // A sorted copy, because adjacent_find compares only neighbours; labels itself keeps the
    // report's order.
    std::vector<std::string> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(report.rfind(title + "\n\n", 0), 0u);

    // The text run's tables have no chrom column and give the site's number as position, so only
    // the VCF run's tables are rewritten before the comparison.
    EXPECT_EQ(withoutContigs(testing::readFile(dir / "sites.tsv"), 1), testing::readFile(dir / "text-sites.tsv"));
    EXPECT_EQ(withoutContigs(testing::readFile(dir / "alleles.tsv"), 1), testing::readFile(dir / "text-alleles.tsv"));
}

// The chrom column: first in both tables, each row's contig the one its report label names.
TEST(RunVcf, BothTablesStartWithTheContig) {
    TempDir dir;
    RunResult run = testing::runCommand(runVcf(CHAR_LAKES, CHAR_LAKES_MAP,
                                               {"--sites-table", "sites.tsv", "--alleles-table", "alleles.tsv"}),
                                        dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    std::vector<std::string> labels;
    // Called only to collect the labels; the rewritten report is not used.
    numberedSites(testing::readFile(dir / "report.txt"), labels);
    for (const char* table : {"sites.tsv", "alleles.tsv"}) {
        const std::vector<std::string> rows = lines(testing::readFile(dir / table));
        // A table of the header alone would pass the loop below without a single check.
        ASSERT_GT(rows.size(), 1u) << table;
        EXPECT_EQ(rows[0].rfind("chrom\tsite\tposition\t", 0), 0u) << table;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const std::vector<std::string> row = fields(rows[r]);
            const std::size_t s = std::stoul(row[1]);
            // Sites are numbered from 1 over both contigs. A number past the labels stops the test
            // before it is used as an index.
            ASSERT_LE(s, labels.size()) << table;
            EXPECT_EQ(row[0] + ":" + row[2], labels[s - 1]) << table << " row " << r;
        }
    }
}

// The same bytes for one thread and for several: report and both tables.
TEST(RunVcf, EveryThreadCountWritesTheSameBytes) {
    TempDir dir;
    // One list per thread count, holding the report, the sites table and the alleles table in that
    // order; the report must stay first for the step on written[t][0].
    std::vector<std::string> written[2];
    const char* threads[] = {"1", "5"};
    for (int t = 0; t < 2; ++t) {
        // The thread count is part of each file name, so the second run cannot overwrite or stand
        // in for the files of the first.
        const std::string tag = threads[t];
        RunResult run = testing::runCommand(
            {"run", CHAR_LAKES, "report-" + tag + ".txt", "--populations", CHAR_LAKES_MAP, "--permutation",
             "--shuffles", "400", "--quiet", "--threads", tag, "--sites-table", "sites-" + tag + ".tsv",
             "--alleles-table", "alleles-" + tag + ".tsv"},
            dir.path);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        for (const std::string name : {"report-", "sites-", "alleles-"})
            written[t].push_back(testing::readFile(
                dir / (name + tag + (name == "report-" ? ".txt" : ".tsv"))));
        // Only the report goes through withoutMinutes; the tables are compared just as they were
        // written.
        written[t][0] = testing::withoutMinutes(written[t][0]);
    }
    EXPECT_EQ(written[0], written[1]);
}

// What each filter should leave out, counted here from the calls as import-vcf writes them
// (every SNP, one genotype letter per mapped sample), reason by reason in the reader's order.
struct SiteCount {
    // A site adds to exactly one of these, the first reason that applies, so the four add up to
    // the number of sites.
    int missing = 0;
    int monomorphic = 0;
    int minorAllele = 0;
    int kept = 0;
};

// The bases of a genotype letter: A C G T, the IUPAC pairs, a base with the gap, the gap twice.
std::string basesOf(char genotype) {
    // The gap is written '*' and counts as an allele like a base: '1' is one A and one gap, '-'
    // two gaps.
    static const std::map<char, std::string> BASES = {
        {'A', "AA"}, {'C', "CC"}, {'G', "GG"}, {'T', "TT"}, {'R', "AG"}, {'Y', "CT"}, {'M', "AC"}, {'W', "AT"},
        {'S', "CG"}, {'K', "GT"}, {'1', "A*"}, {'2', "C*"}, {'3', "G*"}, {'4', "T*"}, {'-', "**"}};
    const auto found = BASES.find(genotype);
    // A letter outside the table, '.' among them, gives an empty string, which countSites takes as
    // a missing call.
    return found == BASES.end() ? "" : found->second;
}

// Four samples A, R, G and '.' give 1 missing of 4, or 0.25, and three copies each of A and G
// among 6, a frequency of 0.5. With maxMissing 0.2 the site counts as missing; with 0.25 it stays,
// as the limit itself is allowed.
SiteCount countSites(const TextInput& input, double maxMissing, double minMaf, bool keepMonomorphic) {
    SiteCount count;
    for (int s = 0; s < input.nSites; ++s) {
        std::map<char, int> copies;
        int missing = 0;
        for (const std::string& genotype : input.genotypes) {
            const std::string bases = basesOf(genotype[static_cast<std::size_t>(s)]);
            if (bases.empty()) ++missing;
            for (char base : bases) ++copies[base];
        }
        std::vector<int> byCount;
        for (const auto& [base, n] : copies) byCount.push_back(n);
        // Sorting through reverse iterators puts the largest count first, so byCount[1] is the
        // second most common allele.
        std::sort(byCount.rbegin(), byCount.rend());
        const int called = static_cast<int>(input.genotypes.size()) - missing;
        // The frequency is that of the second allele among the called copies, two per called
        // sample: counts 5, 3 and 2 give 3 / 10. A site of one allele or none gets 0, which also
        // avoids a division by zero.
        const double maf = byCount.size() > 1 && called > 0 ? byCount[1] / (2.0 * called) : 0.0;
        // The order decides the reason. A site with no call at all passes maxMissing 1.0 and falls
        // to monomorphic. With monomorphic sites kept, one has frequency 0 and is dropped by a
        // positive minMaf as a rare allele instead.
        if (static_cast<double>(missing) / static_cast<double>(input.genotypes.size()) > maxMissing)
            ++count.missing;
        else if (!keepMonomorphic && byCount.size() <= 1)
            ++count.monomorphic;
        else if (maf < minMaf)
            ++count.minorAllele;
        else
            ++count.kept;
    }
    return count;
}

// The options go to the command and the three values to countSites. They must say the same thing;
// an option not given stands as 1.0, 0.0 or false.
struct FilterCase {
    const char* name;
    std::vector<std::string> options;
    double maxMissing;
    double minMaf;
    bool keepMonomorphic;
};

TEST(RunVcf, FiltersLeaveOutWhatTheCallsSay) {
    TempDir dir;
    RunResult import = testing::runCommand(
        {"import-vcf", CHAR_LAKES, "--populations", CHAR_LAKES_MAP, "--region", "chr7", "-o", "chr7.txt"}, dir.path);
    ASSERT_EQ(import.exitStatus, 0) << import.errors;
    // Imported once and counted again for each case, since the import applies none of the filters.
    const TextInput input = parseInput(testing::readFile(dir / "chr7.txt"));
    const FilterCase cases[] = {
        {"the default: monomorphic sites out", {}, 1.0, 0.0, false},
        {"monomorphic sites kept", {"--keep-monomorphic"}, 1.0, 0.0, true},
        {"missing calls", {"--max-missing", "0.05"}, 0.05, 0.0, false},
        {"no missing call at all", {"--max-missing", "0"}, 0.0, 0.0, false},
        {"minor allele", {"--min-maf", "0.1"}, 1.0, 0.1, false},
        {"all three", {"--max-missing", "0.1", "--min-maf", "0.2", "--keep-monomorphic"}, 0.1, 0.2, true},
    };
    for (const FilterCase& c : cases) {
        std::vector<std::string> more = {"--region", "chr7"};
        more.insert(more.end(), c.options.begin(), c.options.end());
        RunResult run = testing::runCommand(runVcf(CHAR_LAKES, CHAR_LAKES_MAP, more), dir.path);
        ASSERT_EQ(run.exitStatus, 0) << c.name << "\n" << run.errors;
        const SiteCount expected = countSites(input, c.maxMissing, c.minMaf, c.keepMonomorphic);
        // A run whose filters leave nothing is refused, so a case expecting no site could not
        // reach the checks below.
        ASSERT_GT(expected.kept, 0) << c.name;
        const std::string report = testing::readFile(dir / "report.txt");
        // The text before the number and the tab after it are part of the search, so 12 is not
        // found inside 112 or 120.
        EXPECT_NE(report.find(" Number of Segregating sites found: " + std::to_string(expected.kept) + "\t\n"),
                  std::string::npos)
            << c.name;
        EXPECT_NE(run.errors.find(": " + std::to_string(expected.kept) + " sites of 1 contig,"), std::string::npos)
            << c.name << "\n" << run.errors;
        std::string why;
        // Joins the reasons with commas and leaves out those of no site: 3 missing and 5
        // monomorphic at 0.05 give "3 with more than 0.05 missing, 5 monomorphic".
        auto add = [&why](int n, const std::string& reason) {
            if (n > 0) why += (why.empty() ? "" : ", ") + std::to_string(n) + " " + reason;
        };
        char threshold[32];
        // %g writes 0.05 as "0.05" and 0 as "0", where std::to_string would add zeros. The buffer
        // is used again for the second threshold, after add has already copied the first.
        std::snprintf(threshold, sizeof threshold, "%g", c.maxMissing);
        add(expected.missing, std::string("with more than ") + threshold + " missing");
        add(expected.monomorphic, "monomorphic");
        std::snprintf(threshold, sizeof threshold, "%g", c.minMaf);
        add(expected.minorAllele, std::string("with a minor allele frequency below ") + threshold);
        const std::string line = "zelvora: SNP sites left out by the filters: " + (why.empty() ? "none" : why) + "\n";
        // With no filter in force the line must be absent altogether; with one in force that drops
        // nothing it must still appear and say "none".
        if (c.keepMonomorphic && c.maxMissing == 1.0 && c.minMaf == 0.0)
            EXPECT_EQ(run.errors.find("left out by the filters"), std::string::npos) << c.name << "\n" << run.errors;
        else
            EXPECT_NE(run.errors.find(line), std::string::npos) << c.name << "\n" << line << run.errors;
    }
}

// The sample "out" is in the VCF but not in the map, so the runs below count 4 samples, not 5. The
// constants below are built from this one and must stay after it.
const std::vector<std::string> SAMPLES = {"a1", "a2", "b1", "b2", "out"};
const std::string MAP = "a1\teast\na2\teast\nb1\twest\nb2\twest\n";
// Three sites on two contigs. Position 100 occurs on both, so only the contig tells those two
// apart, and 1:200 has one missing call.
const std::string CALLS = vcfHeader(SAMPLES) + vcfRecord("1", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"}) +
                          vcfRecord("1", 200, "C", "T", {"0/1", "./.", "1/1", "0/0", "0/0"}) +
                          vcfRecord("2", 100, "G", "A", {"0/1", "1/1", "0/0", "0/0", "0/0"});

// One contig, as an input file holds: an import refuses two.
const std::string ONE_CONTIG = CALLS.substr(0, CALLS.find("2\t100\t"));
// The mapped samples carry one G among 8 copies, a frequency of 0.125, below the 0.2 that the
// refusal case asks for.
const std::string RARE = vcfHeader(SAMPLES) + vcfRecord("1", 100, "A", "G", {"0/0", "0/0", "0/1", "0/0", "0/0"});

// No expected message is held here: what import-vcf prints for the same files and options is the
// expectation.
struct Refusal {
    const char* name;
    std::string vcf;                // the text of calls.vcf
    std::string map;                // the text of map.tsv
    std::vector<std::string> more;  // after the common words of both commands
};

// The same status and the same one line as import-vcf, and no report.
TEST(RunVcf, RefusesWhatImportVcfRefusesInItsWords) {
    // The map with a NUL is given its length, 14, because a string made from the literal alone
    // would end at the first NUL, after 4 characters.
    const Refusal cases[] = {
        {"a sample of the map not in the VCF", ONE_CONTIG, MAP + "c1\teast\n", {}},
        {"a map line of three fields", ONE_CONTIG, "a1\teast\textra\n", {}},
        {"a NUL in the map", ONE_CONTIG, std::string("a1\tx\0a\na2\tx\0b\n", 14), {}},
        {"a call of an allele the record lacks",
         ONE_CONTIG + vcfRecord("1", 300, "C", "T", {"0/2", "0/0", "0/0", "0/0", "0/0"}), MAP, {}},
        {"a FORMAT of an empty key and GT",
         vcfHeader(SAMPLES) + "1\t100\t.\tA\tG\t.\tPASS\t.\t:GT\t0/0\t0/1\t1/1\t0/0\t0/0\n", MAP, {}},
        {"a region without FROM", ONE_CONTIG, MAP, {"--region", "1:-5"}},
        {"a region of no SNP", ONE_CONTIG, MAP, {"--region", "3"}},
        {"no SNP at all", vcfHeader(SAMPLES) + vcfRecord("1", 100, "AT", "A", {"0/0", "0/1", "1/1", "0/0", "0/0"}),
         MAP, {}},
        {"filters that leave nothing", RARE, MAP, {"--min-maf", "0.2"}},
        {"a targets file of no target", ONE_CONTIG, MAP, {"--targets", "map.tsv.none"}},
    };
    for (const Refusal& c : cases) {
        // A new directory for each case, so that a report left by one cannot be mistaken for the
        // output of another.
        TempDir dir;
        testing::writeFile(dir / "calls.vcf", c.vcf);
        testing::writeFile(dir / "map.tsv", c.map);
        testing::writeFile(dir / "map.tsv.none", "# nothing\n");
        std::vector<std::string> import = {"import-vcf", "calls.vcf", "--populations", "map.tsv", "-o", "input.txt"};
        import.insert(import.end(), c.more.begin(), c.more.end());
        RunResult imported = testing::runCommand(import, dir.path);
        RunResult run = testing::runCommand(runVcf("calls.vcf", "map.tsv", c.more), dir.path);
        // Without this check, two commands that both succeeded would agree on their status and the
        // case would prove nothing.
        EXPECT_NE(imported.exitStatus, 0) << c.name;
        EXPECT_EQ(run.exitStatus, imported.exitStatus) << c.name << "\n" << run.errors;
        EXPECT_EQ(run.errors, imported.errors) << c.name;
        EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << c.name << "\n" << run.errors;
        EXPECT_FALSE(std::filesystem::exists(dir / "report.txt")) << c.name;
    }
}

// A fault far into a whole VCF, past many batches of records read on threads: the run starts the
// reading again the one way and refuses as import-vcf does, on one thread and on several, plain or
// bgzipped.
TEST(RunVcf, AFaultFarIntoTheFileIsRefusedAsImportVcfRefusesIt) {
    // Valid records with uneven calls: the first sample is missing in each third record, the
    // fourth haploid in each seventh. Their positions end at 3000, so a fault at 5000 still comes
    // in order.
    std::string many;
    for (int r = 1; r <= 3000; ++r)
        many += vcfRecord("1", r, "A", "G", {r % 3 ? "0/1" : "./.", "0|0", "1/1", r % 7 ? "0/0" : "1", "0/1"});
    // An allele number the record has no allele for, a line that ends after FILTER, an allele that
    // is no number, and a position of 0.
    const std::string faults[] = {
        vcfRecord("1", 5000, "C", "T", {"0/2", "0/0", "0/0", "0/0", "0/0"}),
        "1\t5000\t.\tC\tT\t.\tPASS\n",
        vcfRecord("1", 5000, "C", "T", {"0/1", "a/0", "0/0", "0/0", "0/0"}),
        "1\t0\t.\tC\tT\t.\tPASS\t.\tGT\t0/1\t0/0\t0/0\t0/0\t0/0\n",
    };
    for (const std::string& fault : faults) {
        // A good record follows the fault, so the fault is not simply the end of the file.
        const std::string text = vcfHeader(SAMPLES) + many + fault + vcfRecord("1", 6000, "G", "A", {"0/1", "0/0", "0/0", "0/0", "0/0"});
        for (const bool bgzipped : {false, true}) {
            TempDir dir;
            const std::string name = bgzipped ? "calls.vcf.gz" : "calls.vcf";
            if (bgzipped)
                testing::writeBgzipped(dir / name, text);
            else
                testing::writeFile(dir / name, text);
            testing::writeFile(dir / "map.tsv", MAP);
            // The import is repeated for each container, as its messages may name the file, and
            // its result is what both thread counts are held to.
            RunResult imported =
                testing::runCommand({"import-vcf", name, "--populations", "map.tsv", "-o", "input.txt"}, dir.path);
            ASSERT_NE(imported.exitStatus, 0) << fault;
            for (const char* threads : {"1", "4"}) {
                RunResult run = testing::runCommand(runVcf(name, "map.tsv", {"--threads", threads}), dir.path);
                EXPECT_EQ(run.exitStatus, imported.exitStatus) << fault << threads << "\n" << run.errors;
                EXPECT_EQ(run.errors, imported.errors) << fault << threads;
                EXPECT_FALSE(std::filesystem::exists(dir / "report.txt")) << fault << threads;
            }
        }
    }
}

// The status must match exactly, but message is only searched for in the output, so a case may
// give just a part of the line.
struct Misuse {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string message;
};

// What only a run from VCF can get wrong: the map missing or given to a text input, a file
// to write named as one of the VCF's own.
TEST(RunVcf, RefusesAMapMissingOrMisplacedAndOutputsOverItsFiles) {
    // A map or filter missing or misplaced is expected to end with status 64, an output named as
    // one of the input files with status 1.
    const Misuse cases[] = {
        {"a VCF without its map", {"run", "calls.vcf.gz", "report.txt"}, 64,
         "zelvora: The file calls.vcf.gz is a VCF: its population map is needed (--populations MAP)\n"},
        {"a BCF without its map", {"run", "calls.bcf", "report.txt"}, 64,
         "zelvora: The file calls.bcf is a VCF: its population map is needed (--populations MAP)\n"},
        {"a map for a text input", {"run", "input.txt", "report.txt", "--populations", "map.tsv"}, 64,
         "zelvora: The file input.txt is no VCF: --populations, --region, --targets and the site filters are for a "
         "VCF input\n"},
        {"a filter for a text input", {"run", "input.txt", "report.txt", "--min-maf", "0.1"}, 64,
         "is no VCF: --populations"},
        {"the report over the map", {"run", "calls.vcf.gz", "map.tsv", "--populations", "map.tsv"}, 1,
         "zelvora: The file map.tsv is an input file: it is left untouched\n"},
        {"a table over the index",
         {"run", "calls.vcf.gz", "report.txt", "--populations", "map.tsv", "--sites-table", "calls.vcf.gz.tbi"}, 1,
         "zelvora: The file calls.vcf.gz.tbi is the VCF's index: it is left untouched\n"},
    };
    for (const Misuse& c : cases) {
        TempDir dir;
        testing::writeBgzipped(dir / "calls.vcf.gz", CALLS);
        testing::writeTabixIndex(dir / "calls.vcf.gz");
        testing::writeFile(dir / "calls.vcf", CALLS);
        // The BCF is made from calls.vcf, which therefore has to be written first.
        testing::writeIndexedBcf(dir / "calls.vcf", dir / "calls.bcf");
        testing::writeFile(dir / "map.tsv", MAP);
        testing::writeFile(dir / "input.txt", testing::readFile(testing::fixturePath("example-input.txt")));
        // Kept from before the run, to show afterwards that the index has not changed by a byte.
        const std::string index = testing::readFile(dir / "calls.vcf.gz.tbi");
        RunResult run = testing::runCommand(c.words, dir.path);
        EXPECT_EQ(run.exitStatus, c.status) << c.name << "\n" << run.errors;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.name << "\n" << run.errors;
        // The case that names map.tsv as its report would pass this check in any event; for that
        // one the comparison of the map below is what counts.
        EXPECT_FALSE(std::filesystem::exists(dir / "report.txt")) << c.name;
        EXPECT_EQ(testing::readFile(dir / "map.tsv"), MAP) << c.name;
        EXPECT_EQ(testing::readFile(dir / "calls.vcf.gz.tbi"), index) << c.name;
    }
}

// Recognised by content: a bgzipped VCF, a plain one and a BCF of the same calls, whatever their
// names, give one report.
TEST(RunVcf, EveryContainerOfTheSameCallsGivesOneReport) {
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", CALLS);
    testing::writeBgzipped(dir / "calls.data", CALLS);
    testing::writeIndexedBcf(dir / "calls.vcf", dir / "calls.bcf");
    testing::writeFile(dir / "map.tsv", MAP);
    std::vector<std::string> reports;
    for (const char* vcf : {"calls.vcf", "calls.data", "calls.bcf"}) {
        RunResult run = testing::runCommand(runVcf(vcf, "map.tsv", {}), dir.path);
        ASSERT_EQ(run.exitStatus, 0) << vcf << "\n" << run.errors;
        std::string report = testing::readFile(dir / "report.txt");
        // The first line is cut off because the title names the file and so differs between the
        // three; the rest must be equal.
        reports.push_back(report.substr(report.find('\n')));
        // The two spaces after the label close it, so a site at 1:1000 would not be taken for
        // 1:100.
        EXPECT_NE(report.find("segsite:1:100  "), std::string::npos) << vcf;
        EXPECT_NE(report.find("segsite:2:100  "), std::string::npos) << vcf;
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(reports[0], reports[2]);
}

// import-vcf writes one contig's input and points to the run for more; the run reads them all.
TEST(RunVcf, ImportVcfPointsAMultiContigUserToTheRun) {
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", CALLS);
    testing::writeFile(dir / "map.tsv", MAP);
    RunResult import =
        testing::runCommand({"import-vcf", "calls.vcf", "--populations", "map.tsv", "-o", "input.txt"}, dir.path);
    // Status and message are both checked, and below that no input file is left behind, so a
    // script cannot go on with a part of the calls.
    EXPECT_EQ(import.exitStatus, 2);
    EXPECT_NE(import.errors.find("the SNPs read lie on more than one contig (1 and 2)"), std::string::npos)
        << import.errors;
    EXPECT_NE(import.errors.find("or read them all at once with zelvora run VCF REPORT --populations MAP"),
              std::string::npos)
        << import.errors;
    EXPECT_FALSE(std::filesystem::exists(dir / "input.txt"));
    RunResult run = testing::runCommand(runVcf("calls.vcf", "map.tsv", {}), dir.path);
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.errors.find("zelvora: read calls.vcf: 3 sites of 2 contigs, 4 samples in 2 populations\n"),
              std::string::npos)
        << run.errors;
}

struct TitleCase {
    const char* name;
    std::string vcfName;
    std::vector<std::string> more;
    std::string title; // the report's first line
};

// The report's title: the VCF's name, what was read of it and the samples, within 97 characters.
TEST(RunVcf, TitleNamesTheFileWhatWasReadAndTheSamples) {
    // The name has 124 characters, the first 120 of them 'v', so a title cut at 97 shows neither
    // the ending nor the samples.
    const std::string longName = std::string(120, 'v') + ".vcf";
    // A region or targets file is named in place of the contigs, even where the targets lie on two
    // of them. A single contig is given by its name, here "1", not as a count.
    const TitleCase cases[] = {
        {"every contig", "calls.vcf", {}, "calls.vcf, 2 contigs, 4 samples"},
        {"a region", "calls.vcf", {"--region", "1:50-250"}, "calls.vcf, 1:50-250, 4 samples"},
        {"a targets file", "calls.vcf", {"--targets", "targets.tsv"}, "calls.vcf, targets targets.tsv, 4 samples"},
        {"one contig", "one.vcf", {}, "one.vcf, 1, 4 samples"},
        {"a name past the title's room", longName, {}, std::string(97, 'v')},
    };
    for (const TitleCase& c : cases) {
        TempDir dir;
        testing::writeFile(dir / "calls.vcf", CALLS);
        testing::writeFile(dir / "one.vcf", ONE_CONTIG);
        testing::writeFile(dir / longName, CALLS);
        testing::writeFile(dir / "map.tsv", MAP);
        testing::writeFile(dir / "targets.tsv", "1\t100\n2\t100\n");
        RunResult run = testing::runCommand(runVcf(c.vcfName, "map.tsv", c.more), dir.path);
        ASSERT_EQ(run.exitStatus, 0) << c.name << "\n" << run.errors;
        const std::string report = testing::readFile(dir / "report.txt");
        // Takes the whole first line, so anything added after the expected title would also fail.
        EXPECT_EQ(report.substr(0, report.find('\n')), c.title) << c.name;
    }
}

} // namespace
} // namespace zelvora
