// The sites of a whole VCF held compactly in memory for a run: the contig names once, per site
// its contig and POS, and the genotype characters of all sites as a run holds them (blocks of
// sites, one byte per mapped sample), so that they become the run's as they are. No text of an
// input file is made.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_data.hpp"
#include "vcf/detail/vcf_sites.hpp"

namespace zelvora {

// Sites are numbered from 1 in the VCF's order; slot 0 of each table is unused.
struct CollectedSites {
    std::size_t nSamples = 0;              // genotype characters per site
    std::vector<std::string> contigNames;  // contig c from 1, in the order first read
    std::vector<long long> contigLengths;  // [c]: the header's length of contig c, 0 where none
    std::vector<int> siteContig{0};        // per site s, its contig c
    std::vector<long long> sitePos{0};     // per site s, its POS
    SiteGenotypes genotypes;               // site s's characters: siteCharacters(genotypes, s)

    std::size_t nSites() const { return sitePos.size() - 1; }
};

// A sink that adds each site it is handed to `sites`; `nSamples` is the number of mapped samples.
SiteSink collectSites(CollectedSites& sites, std::size_t nSamples);

// Site s's genotype characters, one per mapped sample in the order read.
std::string_view siteGenotypes(const CollectedSites& sites, std::size_t s);

} // namespace zelvora
