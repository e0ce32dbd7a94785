// Tables named ".gz" through the real binary: BGZF holding the plain table's bytes (its header a
// comment line), a tabix index beside those with a chrom column and positions, and `tabix`
// queries that return exactly the rows a filter of the plain table keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <htslib/bgzf.h>

#include "support/test_support.hpp"
#include "tables/report_agreement.hpp"

namespace zelvora {
namespace {

using testing::RunResult;
using testing::TempDir;

const std::string CHAR_LAKES = testing::examplePath("char-lakes.vcf.gz");
const std::string CHAR_LAKES_MAP = testing::examplePath("char-lakes-populations.tsv");
const std::string SIX_POPULATIONS = testing::fixturePath("generated-6-populations-20-sites.txt");

// The whole text of a BGZF file, or "" when it is none.
std::string inflated(const std::filesystem::path& file) {
    BGZF* in = bgzf_open(file.c_str(), "r");
    if (in == nullptr) return "";
    std::string text;
    char buffer[65536];
    ssize_t read = 0;
    while ((read = bgzf_read(in, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(read));
    const bool bgzf = bgzf_compression(in) == 2;
    bgzf_close(in);
    return bgzf ? text : "";
}

// What a command prints on its standard output.
std::string outputOf(const std::string& command) {
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    std::string text;
    char buffer[4096];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, read);
    pclose(pipe);
    return text;
}

// The plain table's rows on chrom that meet positions from..to (1-based, both included), as an
// awk filter would keep them: a position within, or an interval [start, end] that overlaps
// (start + 1 for the 0-based starts of BED intervals).
std::string filtered(const std::string& plain, const std::string& chrom, long long from, long long to, bool zeroBased) {
    std::string kept;
    std::size_t at = plain.find('\n') + 1;
    const std::vector<std::string> columns = testing::splitTabs(plain.substr(0, at - 1));
    const auto column = [&](const char* name) {
        return static_cast<std::size_t>(std::find(columns.begin(), columns.end(), name) - columns.begin());
    };
    const bool positions = column("position") < columns.size();
    while (at < plain.size()) {
        const std::size_t end = plain.find('\n', at);
        const std::string line = plain.substr(at, end - at);
        const std::vector<std::string> fields = testing::splitTabs(line);
        const long long first = std::stoll(fields[positions ? column("position") : column("start")]) + (zeroBased ? 1 : 0);
        const long long last = std::stoll(fields[positions ? column("position") : column("end")]);
        if (fields[column("chrom")] == chrom && first <= to && last >= from) kept += line + "\n";
        at = end + 1;
    }
    return kept;
}

// `zelvora run` with each table asked for twice, plain and ".gz".
RunResult runBoth(const TempDir& dir, const std::vector<std::string>& input, const std::vector<std::string>& tables,
                  const std::vector<std::string>& more) {
    std::vector<std::string> words = {"run"};
    words.insert(words.end(), input.begin(), input.end());
    words.push_back("report.txt");
    words.insert(words.end(), more.begin(), more.end());
    for (const std::string& table : tables) words.insert(words.end(), {"--" + table + "-table", table + ".tsv"});
    RunResult plain = testing::runCommand(words, dir.path);
    if (plain.exitStatus != 0) return plain;
    for (const std::string& table : tables) std::filesystem::rename(dir / (table + ".tsv"), dir / (table + "-plain.tsv"));
    for (const std::string& table : tables)
        std::replace(words.begin(), words.end(), table + ".tsv", table + ".tsv.gz");
    return testing::runCommand(words, dir.path);
}

TEST(CompressedTables, HoldThePlainTablesAndAnswerTabixAsAFilterDoes) {
    const struct {
        const char* name;
        std::vector<std::string> input;
        std::vector<std::string> more;
        std::vector<std::string> tables;
        bool indexed;
        bool zeroBased;
    } cases[] = {
        {"a VCF run", {CHAR_LAKES, "--populations", CHAR_LAKES_MAP}, {"--windows", "50000:20000", "--permutation", "--shuffles", "99"},
         {"sites", "alleles", "windows"}, true, false},
        {"the outliers of a generated scan", {"scan.vcf.gz", "--populations", "scan.tsv"}, {}, {"outliers"}, true, false},
        {"sorted BED windows", {CHAR_LAKES, "--populations", CHAR_LAKES_MAP}, {"--regions", "sorted.bed"}, {"windows"}, true, true},
        {"a text input", {SIX_POPULATIONS}, {"--windows", "100:50"}, {"sites", "windows"}, false, false},
    };
    const struct {
        const char* chrom;
        long long from, to;
    } queries[] = {{"chr7", 1, 500000}, {"chr12", 1, 1}, {"chr12", 100000, 150000}, {"chr7", 300001, 300001},
                   {"chr7", 399000, 420000}, {"chr2", 1, 200000}, {"chr1", 150000, 150100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // A scan of six populations, which the outlier test's fit takes (the bundled lakes are too few).
        const std::string generate = std::string(ZELVORA_PYTHON) + " " + testing::examplePath("../tools/make_structured_input.py") +
                                     " --pops 6 --sites 400 --individuals 120 --contigs 2 --seed 1 --vcf " +
                                     (dir / "scan.vcf.gz").string() + " --map " + (dir / "scan.tsv").string();
        ASSERT_EQ(std::system(generate.c_str()), 0);
        testing::writeFile(dir / "sorted.bed", "chr7\t0\t1\tat0\nchr7\t0\t100000\ta\nchr7\t50000\t300001\tb\nchr12\t100000\t100500\tc\n");
        const RunResult run = runBoth(dir, c.input, c.tables, c.more);
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        for (const std::string& table : c.tables) {
            SCOPED_TRACE(table);
            const std::string plain = testing::readFile(dir / (table + "-plain.tsv"));
            const std::filesystem::path packed = dir / (table + ".tsv.gz");
            EXPECT_EQ(inflated(packed), "#" + plain);
            EXPECT_EQ(std::filesystem::exists(dir / (table + ".tsv.gz.tbi")), c.indexed);
            if (!c.indexed) continue;
            EXPECT_EQ(outputOf("tabix -H " + packed.string()), "#" + plain.substr(0, plain.find('\n') + 1));
            for (const auto& q : queries) {
                const std::string region = std::string(q.chrom) + ":" + std::to_string(q.from) + "-" + std::to_string(q.to);
                SCOPED_TRACE(region);
                const std::string kept = filtered(plain, q.chrom, q.from, q.to, c.zeroBased);
                EXPECT_EQ(outputOf("tabix " + packed.string() + " " + region), kept);
            }
        }
    }
}

// BED windows keep the file's order: out of position order, the table is compressed without an
// index, the console says so, and an index an earlier table left beside it is removed.
TEST(CompressedTables, UnsortedRegionsAreCompressedWithoutAnIndex) {
    TempDir dir;
    testing::writeFile(dir / "genes.bed", "chr12\t0\t5000\tc\nchr7\t50000\t60000\tb\nchr7\t0\t100000\ta\n");
    testing::writeFile(dir / "windows.tsv.gz.tbi", "an earlier table's index");
    const RunResult run =
        runBoth(dir, {CHAR_LAKES, "--populations", CHAR_LAKES_MAP}, {"windows"}, {"--regions", "genes.bed"});
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.errors.find("zelvora: The rows of windows.tsv.gz are not in position order: it is compressed without an index\n"),
              std::string::npos)
        << run.errors;
    EXPECT_EQ(inflated(dir / "windows.tsv.gz"), "#" + testing::readFile(dir / "windows-plain.tsv"));
    EXPECT_FALSE(std::filesystem::exists(dir / "windows.tsv.gz.tbi"));
}

// A ".gz" name of a stream (a link to a device here): refused in one line, as a usage error,
// before anything is written.
TEST(CompressedTables, AStreamIsRefusedWritingNothing) {
    for (const char* option : {"--sites-table", "--alleles-table"}) {
        SCOPED_TRACE(option);
        TempDir dir;
        std::filesystem::create_symlink("/dev/null", dir / "null.gz");
        const RunResult run = testing::runCommand(
            {"run", SIX_POPULATIONS, "report.txt", "--windows", "100", "--windows-table", "windows.tsv", option, "null.gz"},
            dir.path);
        EXPECT_EQ(run.exitStatus, 64);
        EXPECT_EQ(run.errors,
                  "zelvora: The file null.gz is not a regular file: a .gz table is written to a file, with its index beside it\n");
        EXPECT_FALSE(std::filesystem::exists(dir / "report.txt"));
        EXPECT_FALSE(std::filesystem::exists(dir / "windows.tsv"));
    }
}

} // namespace
} // namespace zelvora
