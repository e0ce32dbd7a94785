// The whole VCF read on threads against the one way (readVcfSites) on the same file: the same
// sites in the same order, the same characters and the same counts, for plain and bgzipped files of
// every kind of record and call, across many batches; and a stop wherever the one way refuses.
#include "vcf/parallel_sites.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <htslib/hts_log.h>

#include "support/test_support.hpp"
#include "vcf/site_collection.hpp"
#include "vcf/vcf_calls.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::TempDir;
using testing::vcfHeader;
using testing::vcfRecord;

const std::vector<std::string> SAMPLES = {"s1", "s2", "s3", "s4", "s5", "s6"};
// s6 is in no population: its calls count for nothing but must not upset the others'.
const std::string MAP = "s3\tsea\ns1\tlake\ns4\tsea\ns2\tlake\ns5\tsea\n";

struct Read {
    bool whole = false; // the parallel read's outcome: Read
    CollectedSites sites;
    VcfReadCounts counts;
};

constexpr int ONE_WAY = 0;

// threads ONE_WAY: readVcfSites; else the read on that many threads (1: the reading thread alone).
Read readWith(const std::string& vcf, const SiteFilters& filters, int threads) {
    // As a run reads: htslib's own warnings unsaid.
    hts_set_log_level(HTS_LOG_OFF);
    VcfCalls calls;
    ImportFault fault;
    Read read;
    calls.reader.threads = std::max(threads, 1);
    EXPECT_TRUE(openVcfCalls(VcfCallsRequest{vcf, (std::filesystem::path(vcf).parent_path() / "map.tsv").string(), "", ""},
                             calls, fault))
        << fault.text;
    SiteSink sink = collectSites(read.sites, calls.samples.column.size());
    if (threads == ONE_WAY) {
        read.whole = readVcfSites(calls.reader, vcf, calls.samples.column, filters, sink, read.counts, fault);
        return read;
    }
    EXPECT_TRUE(readsInParallel(calls.reader, threads));
    read.whole = readVcfSitesInParallel(calls.reader, calls.samples.column, filters, sink, read.counts, threads) ==
                 ParallelRead::Read;
    return read;
}

void expectSameRead(const Read& one, const Read& parallel, const std::string& label) {
    ASSERT_TRUE(one.whole) << label;
    ASSERT_TRUE(parallel.whole) << label;
    EXPECT_EQ(parallel.sites.contigNames, one.sites.contigNames) << label;
    EXPECT_EQ(parallel.sites.siteContig, one.sites.siteContig) << label;
    EXPECT_EQ(parallel.sites.sitePos, one.sites.sitePos) << label;
    ASSERT_EQ(parallel.sites.nSites(), one.sites.nSites()) << label;
    for (std::size_t s = 1; s <= one.sites.nSites(); ++s)
        ASSERT_EQ(siteGenotypes(parallel.sites, s), siteGenotypes(one.sites, s)) << label << ", site " << s;
    EXPECT_EQ(parallel.counts.snpSites, one.counts.snpSites) << label;
    EXPECT_EQ(parallel.counts.sitesKept, one.counts.sitesKept) << label;
    EXPECT_EQ(parallel.counts.records, one.counts.records) << label;
    EXPECT_EQ(parallel.counts.calls, one.counts.calls) << label;
    EXPECT_EQ(parallel.counts.callsFound, one.counts.callsFound) << label;
    EXPECT_EQ(parallel.counts.filtered, one.counts.filtered) << label;
}

// Calls of every kind a decoder takes or leaves to htslib, drawn from a fixed stream.
const std::vector<std::string> CALL_KINDS = {"0/0", "0/1", "1/1", "1|0", "0|1", "./.", ".|.", "0/.", ".|1",
                                             "1",   "0/1/1", ".", "2/1", "1/2", "0/0:7", "00/1"};

std::string manyRecords(int nRecords, std::uint32_t seed) {
    std::string text;
    std::uint32_t state = seed;
    auto next = [&state](std::uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    long long pos = 1;
    for (int r = 0; r < nRecords; ++r) {
        pos += 1 + next(3); // some records share nothing, the next ones a stretch
        const std::uint32_t kind = next(40);
        const std::string contig = r < nRecords / 2 ? "1" : "2";
        const std::string alt = kind == 0 ? "AT" : kind == 1 ? "T,*" : kind == 2 ? "." : kind == 3 ? "T,C" : "T";
        std::vector<std::string> calls;
        for (std::size_t i = 0; i < SAMPLES.size(); ++i) {
            // Mostly plain diploid calls, now and then one of the others.
            const std::uint32_t pick = next(100);
            const std::string call = pick < 90 ? CALL_KINDS[pick % 7] : CALL_KINDS[7 + pick % 7];
            // No mapped call names an allele past the record's (the one way refuses those).
            const char largest = alt == "." ? '0' : alt == "T" ? '1' : '2';
            bool fits = true;
            for (std::size_t k = 0; k < call.size() && call[k] != ':'; ++k) fits = fits && !(call[k] > largest && call[k] <= '9');
            calls.push_back(fits ? call : "0/0");
        }
        text += vcfRecord(contig, pos, "A", alt, calls);
    }
    return text;
}

// The records with a second FORMAT field, DP, after GT in every sample ("0/1:7"), now and then a
// depth htslib reads as missing or cannot read as a number.
std::string withDepth(const std::string& records) {
    std::string out;
    std::size_t start = 0;
    int line = 0;
    for (std::size_t end; (end = records.find('\n', start)) != std::string::npos; start = end + 1, ++line) {
        std::string record = records.substr(start, end - start);
        const std::size_t format = record.find("\tGT\t");
        record.replace(format, 4, "\tGT:DP\t");
        std::string samples;
        std::size_t at = format + 7;
        for (int j = 0; at != std::string::npos; ++j) {
            const std::size_t tab = record.find('\t', at);
            const std::string depth = (line + j) % 13 == 0 ? "." : std::to_string((line * 7 + j) % 40);
            samples += "\t" + record.substr(at, tab == std::string::npos ? std::string::npos : tab - at) + ":" + depth;
            at = tab == std::string::npos ? tab : tab + 1;
        }
        out += record.substr(0, format + 6) + samples + "\n";
    }
    return out;
}

const std::string DEPTH_LINE = "##FORMAT=<ID=DP,Number=1,Type=Integer,Description=\"Depth\">\n";

struct ReadCase {
    const char* name;
    std::string text;
};

// A header without contig lines: htslib adds each contig as it meets it, in the reading's order.
std::string headerWithoutContigs() {
    std::string header = vcfHeader(SAMPLES);
    for (const char* line : {"##contig=<ID=1,length=100000>\n", "##contig=<ID=2,length=100000>\n"})
        header.erase(header.find(line), std::string(line).size());
    return header;
}

TEST(ParallelSites, ReadsWhatTheOneWayReads) {
    const std::string header = vcfHeader(SAMPLES);
    const std::string crlf = [&] {
        std::string text = header + manyRecords(300, 5);
        std::string out;
        for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }();
    const ReadCase cases[] = {
        {"many batches of every kind of record and call", header + manyRecords(5000, 1)},
        {"contigs the header does not name", headerWithoutContigs() + manyRecords(700, 2) +
                                                 vcfRecord("chrX", 5, "A", "G", {"0/1", "0/0", "1/1", "0/0", "0/1", "0/0"})},
        {"FORMAT with more than GT",
         header + "1\t10\t.\tA\tG\t.\tPASS\tDP=3\tGT:DP\t0/1:3\t0/0:2\t1/1:1\t0/1:.\t./.:4\t0/0:9\n" +
             manyRecords(40, 3)},
        {"positions out of order, repeated, and a contig met again",
         header + vcfRecord("2", 500, "A", "G", {"0/1", "0/0", "1/1", "0/0", "0/1", "0/0"}) +
             vcfRecord("1", 300, "C", "T", {"0/1", "0/1", "1/1", "0/0", "0/1", "0/0"}) +
             vcfRecord("1", 300, "C", "A", {"0/0", "0/1", "1/1", "0/0", "0/1", "0/0"}) +
             vcfRecord("1", 200, "G", "T", {"1/1", "0/1", "./.", "0/0", "0/1", "0/0"}) +
             vcfRecord("2", 100, "T", "C", {"0/1", "0/1", "1/1", "0/0", "0/1", "0/0"})},
        {"the unmapped sample calling an allele the record lacks",
         header + vcfRecord("1", 100, "A", "G", {"0/1", "0/0", "1/1", "0/0", "0/1", "0/3"}) + manyRecords(30, 4)},
        {"lines ended by CR LF", crlf},
        {"GT and a depth in every sample, across many batches",
         header.substr(0, header.find('\n') + 1) + DEPTH_LINE + header.substr(header.find('\n') + 1) +
             withDepth(manyRecords(1500, 8)) + manyRecords(300, 9)},
        {"a FORMAT key the header does not define, in many batches", header + withDepth(manyRecords(900, 10))},
    };
    const SiteFilters byDefault{};
    SiteFilters strict;
    strict.maxMissing = 0.2;
    strict.maxMissingGiven = true;
    strict.minMaf = 0.2;
    for (const ReadCase& c : cases) {
        for (const bool bgzipped : {false, true}) {
            TempDir dir;
            testing::writeFile(dir / "map.tsv", MAP);
            const std::filesystem::path vcf = dir / (bgzipped ? "calls.vcf.gz" : "calls.vcf");
            if (bgzipped)
                testing::writeBgzipped(vcf, c.text);
            else
                testing::writeFile(vcf, c.text);
            for (const SiteFilters* filters : {&byDefault, static_cast<const SiteFilters*>(&strict)}) {
                const Read one = readWith(vcf.string(), *filters, ONE_WAY);
                for (const int threads : {1, 2, 5}) {
                    const std::string label = std::string(c.name) + (bgzipped ? ", bgzipped" : ", plain") +
                                              (filters == &strict ? ", filtered" : "") + ", " +
                                              std::to_string(threads) + " threads";
                    expectSameRead(one, readWith(vcf.string(), *filters, threads), label);
                }
            }
        }
    }
}

// Where the one way refuses, the read on threads stops and leaves it to the one way, however far
// into the file the fault lies.
TEST(ParallelSites, StopsWhereTheOneWayRefuses) {
    const std::string header = vcfHeader(SAMPLES);
    const std::string before = manyRecords(900, 6);
    const ReadCase cases[] = {
        {"a mapped call of an allele the record lacks",
         vcfRecord("1", 999999, "A", "G", {"0/1", "0/2", "1/1", "0/0", "0/1", "0/0"})},
        {"a line of too few columns", "1\t999999\t.\tA\tG\t.\tPASS\n"},
        {"a POS that is no number", "1\tx\t.\tA\tG\t.\tPASS\t.\tGT\t0/1\t0/0\t1/1\t0/0\t0/1\t0/0\n"},
        {"a GT that is no number", vcfRecord("1", 999999, "A", "G", {"0/1", "a/0", "1/1", "0/0", "0/1", "0/0"})},
        // Found by the fuzz target: a line of no SNP whose columns htslib cannot take, and a NUL
        // byte, where htslib's line ends, before a FORMAT and samples that would read well.
        {"a record of no SNP htslib cannot read whole", "1\t999999\tG\t.\tPASS\t.\tGT\t0/0\t0/1\t1/1\n"},
        {"a NUL byte before the FORMAT column",
         std::string("1\t999999\t.\tA\tG\t.\tP\0\0ASS\t.\tGT\t0/1\t0/0\t1/1\t0/0\t0/1\t0/0\n", 53)},
    };
    for (const ReadCase& c : cases) {
        TempDir dir;
        testing::writeFile(dir / "map.tsv", MAP);
        testing::writeFile(dir / "calls.vcf", header + before + c.text + manyRecords(20, 7));
        EXPECT_FALSE(readWith((dir / "calls.vcf").string(), SiteFilters{}, ONE_WAY).whole) << c.name;
        for (const int threads : {1, 3}) EXPECT_FALSE(readWith((dir / "calls.vcf").string(), SiteFilters{}, threads).whole) << c.name;
    }
}

} // namespace
} // namespace zelvora
