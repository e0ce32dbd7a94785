/*
 * Fills a Partial from a run's tables, its test and its pairs, and makes the digests and the
 * options line by which parts of one split are matched. The partial is first filled with its
 * block's frame, positions and a function that yields allele counts on demand; the test's results
 * are added next and the pairs' last, since each step reads what the one before has set. The run's
 * tables count sites, populations and pairs from 1, while the partial's columns of sites and pairs
 * start at 0 with the first of its own block.
 */
#include "scatter/part_result.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "base/content_digest.hpp"

namespace zelvora {

namespace {

// The terminating null goes in too, so the names "ab", "c" and "a", "bc" do not give the same
// bytes.
std::uint64_t addText(std::uint64_t digest, const std::string& text) {
    return digestBytes(digest, text.c_str(), text.size() + 1);
}

} // namespace

// The p is exact to far better than half a shuffle, so the rounding gives k back.
int shufflesAtLeast(double p, int nShuffles) {
    // An undefined p has no count. -1 marks it, which no defined p gives, as its count is at least
    // 0.
    if (std::isnan(p)) return -1;
    // Inverts p = (k + 1) / (nShuffles + 1): with 999 shuffles, p = 0.005 gives 5, so k = 4.
    return static_cast<int>(std::llround(p * (static_cast<double>(nShuffles) + 1.0))) - 1;
}

// The digest depends on the order in which the pieces are added, so a change of order makes new
// partials disagree with those already written. With null genotypes it covers the tables alone, so
// both sides of a comparison must be made the same way.
std::uint64_t runInputDigest(const RunData& tables, const SiteGenotypes* genotypes) {
    const SiteList& sites = tables.sites;
    std::uint64_t digest = digestHeader(sites);
    digest = digestBytes(digest, &sites.contentDigest, sizeof sites.contentDigest);
    for (std::size_t c = 1; c < sites.contigs.name.size(); ++c) digest = addText(digest, sites.contigs.name[c]);
    if (!sites.contigs.ofSite.empty())
        digest = digestBytes(digest, sites.contigs.ofSite.data() + 1, sizeof(int) * static_cast<std::size_t>(sites.nSites));
    const PopulationList& populations = tables.populations;
    for (int p = 1; p <= populations.nPop; ++p) {
        digest = digestBytes(digest, populations.popName[p].data(), std::strlen(populations.popName[p].data()) + 1);
        digest = digestBytes(digest, &populations.sampleSize[p], sizeof(int));
    }
    if (genotypes == nullptr) return digest;
    // The sites in order, block by block: a block's rows lie one after the other.
    const std::size_t row = static_cast<std::size_t>(genotypes->nIndividuals);
    for (int first = 1; first <= genotypes->nSites; first += GENOTYPE_BLOCK_SITES) {
        // The last block may hold fewer sites; the count is cut to those left, so that no rows
        // past the last site are read.
        const int count = std::min(GENOTYPE_BLOCK_SITES, genotypes->nSites - first + 1);
        digest = digestBytes(digest, siteCharacters(*genotypes, first), row * static_cast<std::size_t>(count));
    }
    return digest;
}

// For windows given as numbers: size 50000 and step 10000 become the rule "50000:10000". The
// minimum of sites is passed as 0, so no min-sites word is written.
std::string resultOptions(bool permutation, int nShuffles, std::int32_t seed, std::int64_t windowSize,
                          std::int64_t windowStep, bool pairs) {
    const std::string rule = windowSize > 0 ? std::to_string(windowSize) + ":" + std::to_string(windowStep) : "";
    return resultOptions(permutation, nShuffles, seed, rule, 0, pairs);
}

// The words come in a fixed order, and one is added only when its option is in use, so equal
// options give equal text. A full line reads "permutation shuffles=999 seed=7 windows=50000:10000
// min-sites=5 pairs".
std::string resultOptions(bool permutation, int nShuffles, std::int32_t seed, const std::string& windowRule,
                          int minSites, bool pairs) {
    std::string options = permutation ? "permutation shuffles=" + std::to_string(nShuffles) + " seed=" + std::to_string(seed)
                                      : "no-permutation";
    if (!windowRule.empty()) options += " windows=" + windowRule;
    if (minSites > 0) options += " min-sites=" + std::to_string(minSites);
    if (pairs) options += " pairs";
    return options;
}

namespace {

// The common part of partialOfRun and partialOfShare. Whatever source refers to must live as long
// as the partial's cellsOfSite is called, since the counts are not read here.
void fillPartial(const RunData& tables, std::uint64_t inputDigest, const std::string& options,
                 const std::string& preamble, int part, int nParts, SiteBlock block, const SiteSource& source,
                 Partial& partial) {
    const SiteList& sites = tables.sites;
    const PopulationList& populations = tables.populations;
    // Clears everything an earlier use left, so results of the test and the pairs must be added
    // after this, not before.
    partial = Partial{};
    partial.part = part;
    partial.nParts = nParts;
    partial.inputDigest = inputDigest;
    partial.options = options;
    partial.nSites = sites.nSites;
    partial.firstSite = block.first;
    partial.lastSite = block.last;
    partial.title = sites.title.data();
    partial.nLines = sites.nLines;
    partial.nPop = populations.nPop;
    // Entry 0 stays empty, so that p indexes these as it does the run's own tables.
    partial.popName.assign(static_cast<std::size_t>(populations.nPop) + 1, std::string());
    partial.sampleSize.assign(static_cast<std::size_t>(populations.nPop) + 1, 0);
    for (int p = 1; p <= populations.nPop; ++p) {
        partial.popName[static_cast<std::size_t>(p)] = populations.popName[p].data();
        partial.sampleSize[static_cast<std::size_t>(p)] = populations.sampleSize[p];
    }
    if (!sites.contigs.ofSite.empty()) {
        partial.contigName = sites.contigs.name;
        partial.contigLength.assign(partial.contigName.size(), 0);
        for (std::size_t c = 1; c < partial.contigName.size(); ++c)
            partial.contigLength[c] = contigLength(sites.contigs, static_cast<int>(c));
    }
    // The gather takes the report's opening text from part 1, so the other parts do not carry it.
    if (part == 1) partial.preamble = preamble;
    const int nBlock = blockSites(partial);
    partial.sitePos.assign(static_cast<std::size_t>(nBlock), 0);
    if (!sites.contigs.ofSite.empty()) partial.contigOf.assign(static_cast<std::size_t>(nBlock), 0);
    for (int s = block.first; s <= block.last; ++s) {
        // In a block of sites 101 to 200, site 101 goes to entry 0 and site 200 to entry 99. An
        // empty block has last < first and skips the loop.
        const std::size_t at = static_cast<std::size_t>(s - block.first);
        partial.sitePos[at] = sites.sitePos[s];
        if (!partial.contigOf.empty()) partial.contigOf[at] = sites.contigs.ofSite[static_cast<std::size_t>(s)];
    }
    // One buffer serves all calls and is shared by copies of the function below, so two calls must
    // not run at the same time.
    const auto data = std::make_shared<SiteData>();
    sizeSiteData(*data, populations.nPop);
    const int nPop = populations.nPop;
    // Here at counts from 0 within the block, and cells needs room for nPop + 1 cells, of which
    // cell 0 is left untouched. The first site is captured by value, so the function still finds
    // the right sites of the run after numberOwnSitesFromOne has renumbered the partial.
    partial.cellsOfSite = [source, data, nPop, first = block.first](std::size_t at, int* cells) {
        source(0, first + static_cast<int>(at), *data);
        for (int p = 1; p <= nPop; ++p) {
            int* const cell = cells + static_cast<std::size_t>(p) * ALLELE_CELL;
            const std::size_t slot = static_cast<std::size_t>(p);
            const int scored = data->nScored[slot];
            cell[0] = scored;
            // A cell holds the scored count, then the copies of each allele, then the
            // heterozygotes of each. With 10 scored, a frequency of 0.35 gives 0.35 * 20 = 7
            // copies.
            for (int k = 1; k <= N_ALLELES; ++k) {
                // The frequency is copies / (2 scored): the product rounds back to the whole count.
                cell[k] = static_cast<int>(std::llround(data->freq[k][slot] * (2.0 * static_cast<double>(scored))));
                cell[N_ALLELES + k] = data->het[k][slot];
            }
        }
    };
}

} // namespace

// The block follows from the part's number alone: part 2 of 3 over 10 sites holds sites 4 to 6.
void partialOfRun(const RunData& tables, std::uint64_t inputDigest, const std::string& options,
                  const std::string& preamble, int part, int nParts, const SiteSource& source, Partial& partial) {
    fillPartial(tables, inputDigest, options, preamble, part, nParts, partBlock(part, nParts, tables.sites.nSites),
                source, partial);
}

void partialOfShare(const RunData& tables, std::uint64_t inputDigest, const std::string& options, int part,
                    int nParts, const ShareEdges& share, SiteBlock own, const SiteSource& source, Partial& partial) {
    fillPartial(tables, inputDigest, options, "", part, nParts, own, source, partial);
    // Set after fillPartial, which clears the partial and takes the title from the tables.
    partial.rangeFrom = share.from;
    partial.rangeTo = share.to;
    partial.title = share.titleHead;
    partial.titleEnd = share.titleTail;
}

// The sites' columns stay as they are; only their numbering changes. A partial without sites
// becomes 1 to 0, which is still empty. addTestResults reads the summary by these numbers, so they
// must match the summary's numbering when it runs.
void numberOwnSitesFromOne(Partial& partial) {
    const int nOwn = blockSites(partial);
    partial.nSites = nOwn;
    partial.firstSite = 1;
    partial.lastSite = nOwn;
}

// Unlike runInputDigest, this adds neither the sites' contents nor the contigs, so shares that
// hold different sites can still agree.
std::uint64_t shareInputDigest(const RunData& tables, std::uint64_t headerDigest, const std::string& readOptions) {
    std::uint64_t digest = digestBytes(headerDigest, &tables.sites.nLines, sizeof tables.sites.nLines);
    const PopulationList& populations = tables.populations;
    for (int p = 1; p <= populations.nPop; ++p) {
        digest = digestBytes(digest, populations.popName[p].data(), std::strlen(populations.popName[p].data()) + 1);
        digest = digestBytes(digest, &populations.sampleSize[p], sizeof(int));
    }
    return addText(digest, readOptions);
}

// The partial must already have its block, which sizes the columns and picks the sites of the
// summary.
void addTestResults(const PermutationTest& test, long long seconds, Partial& partial) {
    const int nShuffles = test.options.nShuffles;
    const int nBlock = blockSites(partial);
    const PermutationSummary& summary = test.summary;
    partial.permutation = true;
    partial.nShuffles = nShuffles;
    partial.testSeconds = seconds;
    for (std::vector<float>* points : {&partial.fst95, &partial.fst99, &partial.theta95, &partial.theta99})
        points->assign(static_cast<std::size_t>(nBlock), 0.0f);
    partial.fstAtLeast.assign(static_cast<std::size_t>(nBlock), 0);
    partial.thetaAtLeast.assign(static_cast<std::size_t>(nBlock), 0);
    for (int s = partial.firstSite; s <= partial.lastSite; ++s) {
        const std::size_t at = static_cast<std::size_t>(s - partial.firstSite);
        partial.fst95[at] = summary.fst95[s];
        partial.fst99[at] = summary.fst99[s];
        partial.theta95[at] = summary.theta95[s];
        partial.theta99[at] = summary.theta99[s];
        // Whole counts are kept in place of p-values; -1 stands for an undefined p, and the gather
        // checks it against the observed value.
        partial.fstAtLeast[at] = shufflesAtLeast(summary.fstP[s], nShuffles);
        partial.thetaAtLeast[at] = shufflesAtLeast(summary.thetaP[s], nShuffles);
    }
    // The maxima go by shuffle, not by site, so they are copied whole for the gather to merge.
    partial.maxFst = test.maxFst;
    partial.maxTheta = test.maxTheta;
}

// Pairs are split by the rule for sites: 6 pairs over 4 parts give 1, 2 to 3, 4, and 5 to 6.
SiteBlock partPairs(int part, int nParts, int nPairs) { return partBlock(part, nParts, nPairs); }

// With the test, addTestResults must have run before: permutation and nShuffles are read from the
// partial, and without them the tested columns would be left out.
void addPairResults(const PairsResults& results, Partial& partial) {
    const SiteBlock own = partPairs(partial.part, partial.nParts, results.nPairs);
    partial.pairs = true;
    partial.nPairs = results.nPairs;
    partial.firstPair = own.first;
    partial.lastPair = own.last;
    const std::size_t size = static_cast<std::size_t>(partPairs(partial));
    partial.pairSites.assign(size, 0);
    partial.pairTheta.assign(size, 0.0);
    partial.pairFst.assign(size, 0.0);
    for (std::vector<double>* column :
         {&partial.pairHudsonNum, &partial.pairHudsonDen, &partial.pairThetaSe, &partial.pairHudsonSe})
        column->assign(size, 0.0);
    partial.pairHudsonAtLeast.assign(partial.permutation ? size : 0, 0);
    const bool tested = partial.permutation;
    if (tested) {
        partial.pairTheta95.assign(size, 0.0);
        partial.pairTheta99.assign(size, 0.0);
        partial.pairThetaAtLeast.assign(size, 0);
    }
    for (int y = own.first; y <= own.last; ++y) {
        const PairValues& pair = results.pair[static_cast<std::size_t>(y)];
        const std::size_t at = static_cast<std::size_t>(y - own.first);
        partial.pairSites[at] = pair.nSites;
        partial.pairTheta[at] = pair.theta;
        partial.pairFst[at] = pair.fstW;
        partial.pairHudsonNum[at] = pair.hudsonNum;
        partial.pairHudsonDen[at] = pair.hudsonDen;
        partial.pairThetaSe[at] = pair.thetaSe;
        partial.pairHudsonSe[at] = pair.hudsonSe;
        // Without the test the columns below have no entries, so writing to them would pass their
        // end.
        if (!tested) continue;
        partial.pairTheta95[at] = pair.theta95;
        partial.pairTheta99[at] = pair.theta99;
        partial.pairThetaAtLeast[at] = shufflesAtLeast(pair.thetaP, partial.nShuffles);
        partial.pairHudsonAtLeast[at] = shufflesAtLeast(pair.hudsonP, partial.nShuffles);
    }
}

} // namespace zelvora
