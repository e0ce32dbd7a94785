/*
 * Gathers the sites handed over one by one into compact tables, where a contig's name is stored
 * once and sites refer to it by number.
 */
#include "vcf/site_collection.hpp"

namespace zelvora {

SiteSink collectSites(CollectedSites& sites, std::size_t nSamples) {
    sites = CollectedSites{};
    sites.nSamples = nSamples;
    sites.genotypes.nIndividuals = static_cast<int>(nSamples);
    sites.contigNames.emplace_back(); // slot 0
    // The sink holds a reference, so `sites` must outlive it and stay in place.
    return [&sites](const VcfSite& site, ImportFault&) {
        // A VCF holds its contigs in runs, so the last one is nearly always the one.
        int c = static_cast<int>(sites.contigNames.size()) - 1;
        if (c == 0 || sites.contigNames[static_cast<std::size_t>(c)] != site.contig) {
            // 0 doubles as "not found", since slot 0 names no contig. A contig that returns after
            // another gets its old number back.
            c = 0;
            for (std::size_t k = 1; k < sites.contigNames.size() && c == 0; ++k)
                if (sites.contigNames[k] == site.contig) c = static_cast<int>(k);
            if (c == 0) {
                sites.contigNames.emplace_back(site.contig);
                c = static_cast<int>(sites.contigNames.size()) - 1;
            }
        }
        sites.siteContig.push_back(c);
        sites.sitePos.push_back(site.pos);
        appendSite(sites.genotypes, site.genotypes.data());
        return true;
    };
}

std::string_view siteGenotypes(const CollectedSites& sites, std::size_t s) {
    // A view into the stored characters, not a copy.
    return {siteCharacters(sites.genotypes, static_cast<int>(s)), sites.nSamples};
}

} // namespace zelvora
