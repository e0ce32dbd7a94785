// The shared reader collecting a VCF of two contigs in memory: every site of both, in the VCF's
// order, with the same genotype characters the importer writes for each contig on its own.
#include "vcf/site_collection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_calls.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::TempDir;
using testing::vcfHeader;
using testing::vcfRecord;

const std::vector<std::string> SAMPLES = {"s1", "s2", "s3", "s4", "s5"};
const std::string MAP = "s3\tsea\ns1\tlake\ns4\tsea\ns2\tlake\n";
const std::string TWO_CONTIGS = vcfHeader(SAMPLES) +
    vcfRecord("1", 100, "A", "G", {"0/0", "0/1", "1/1", "1|0", "0/0"}) +
    vcfRecord("1", 150, "AT", "A", {"0/1", "0/1", "0/1", "0/1", "0/1"}) +
    vcfRecord("1", 180, "T", ".", {"0/0", "0/0", "0|0", "./.", "0/0"}) +
    vcfRecord("2", 100, "C", "T,*", {"0/2", "2/2", "1/2", "2|1", "0/0"}) +
    vcfRecord("2", 300, "G", "T", {"0/1", "./.", "0/0", "1", "0/0"});

struct Collected {
    CollectedSites sites;
    VcfReadCounts counts;
};

Collected collect(const TempDir& dir, const SiteFilters& filters) {
    VcfCalls calls;
    ImportFault fault;
    Collected collected;
    VcfCallsRequest request{(dir / "calls.vcf").string(), (dir / "map.tsv").string(), "", ""};
    EXPECT_TRUE(openVcfCalls(request, calls, fault)) << fault.text;
    SiteSink sink = collectSites(collected.sites, calls.samples.column.size());
    EXPECT_TRUE(readVcfSites(calls.reader, request.vcfPath, calls.samples.column, filters, sink, collected.counts,
                             fault))
        << fault.text;
    return collected;
}

TEST(SiteCollection, HoldsEveryContigAsTheImporterWritesEach) {
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", TWO_CONTIGS);
    testing::writeFile(dir / "map.tsv", MAP);
    Collected all = collect(dir, SiteFilters{});
    ASSERT_EQ(all.sites.nSites(), 4u);
    EXPECT_EQ(all.sites.contigNames, (std::vector<std::string>{"", "1", "2"}));
    EXPECT_EQ(all.sites.siteContig, (std::vector<int>{0, 1, 1, 2, 2}));
    EXPECT_EQ(all.sites.sitePos, (std::vector<long long>{0, 100, 180, 100, 300}));
    EXPECT_EQ(all.counts.records[static_cast<int>(RecordKind::Indel)], 1);

    // Each contig imported on its own: the records are the samples (sea s3 s4, lake s1 s2), so
    // the genotype string of record i read down the sites is character i of each site's column.
    for (const char* contig : {"1", "2"}) {
        VcfImportOptions options;
        options.vcfPath = (dir / "calls.vcf").string();
        options.populationMapPath = (dir / "map.tsv").string();
        options.outputPath = (dir / "input.txt").string();
        options.region = contig;
        ASSERT_EQ(testing::runImport(options).status, 0) << contig;
        std::string input = testing::readFile(options.outputPath);
        std::string expected;
        const char* populations[] = {"sea", "sea", "lake", "lake"};
        for (std::size_t i = 0; i < 4; ++i) {
            expected += std::string(populations[i]) + " ";
            for (std::size_t s = 1; s <= all.sites.nSites(); ++s)
                if (all.sites.contigNames[static_cast<std::size_t>(all.sites.siteContig[s])] == contig)
                    expected += siteGenotypes(all.sites, s)[i];
            expected += "\n";
        }
        EXPECT_NE(input.find(expected), std::string::npos) << contig << "\n" << input << "\n" << expected;
    }
}

TEST(SiteCollection, LeavesOutWhatTheFiltersRefuseAndCountsWhy) {
    TempDir dir;
    testing::writeFile(dir / "calls.vcf", TWO_CONTIGS);
    testing::writeFile(dir / "map.tsv", MAP);
    // 1:180 is T T T . (monomorphic), 2:300 is K . A . (a half missing), 1:100 has G 5 of 8.
    Collected kept = collect(dir, SiteFilters{0.4, false, 0.0});
    EXPECT_EQ(kept.sites.sitePos, (std::vector<long long>{0, 100, 100}));
    EXPECT_EQ(kept.counts.snpSites, 4);
    EXPECT_EQ(kept.counts.sitesKept, 2);
    EXPECT_EQ(kept.counts.filtered[static_cast<int>(FilterReason::Monomorphic)], 1);
    EXPECT_EQ(kept.counts.filtered[static_cast<int>(FilterReason::Missing)], 1);
    // Calls are counted over the sites kept only.
    EXPECT_EQ(kept.counts.calls[static_cast<int>(CallKind::Diploid)], 8);
}

} // namespace
} // namespace zelvora
