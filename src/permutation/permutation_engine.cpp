#include "permutation/permutation_engine.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <thread>

#include "base/allele_table.hpp"
#include "base/parallel_for.hpp"
#include "base/genotype_codes.hpp"
#include "numeric/float_sort_bits.hpp"
#include "numeric/heap_sort.hpp"
#include "numeric/uniform_random.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/key_sort.hpp"
#include "permutation/p_values.hpp"
#include "permutation/result_format.hpp"
#include "permutation/shuffle_statistics.hpp"
#include "permutation/detail/site_lanes.hpp"
#include "permutation/value_sort.hpp"

namespace zelvora {

ShuffleRanks ranksOf(int nShuffles) {
    const std::int64_t n = nShuffles;
    const int rank95 = static_cast<int>((95 * n + 99) / 100);
    const int rank99 = static_cast<int>((99 * n + 99) / 100);
    return {std::max(rank95, 1), std::max(rank99, 1)};
}

int availableCpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? static_cast<int>(hardware) : 1;
}

namespace {

// Items a thread takes at a time.
constexpr int ITEM_CHUNK = 8;

// Shuffles whose keys are drawn before their sorts are shared out: the keys of a chunk take
// SHUFFLE_CHUNK x records floats.
constexpr int SHUFFLE_CHUNK = 256;

} // namespace

void drawShuffles(const std::vector<std::uint16_t>& labelOf, int nShuffles, std::int32_t seed, ShuffleDeck& deck,
                  int threads) {
    const int nLines = static_cast<int>(labelOf.size());
    const std::size_t stride = static_cast<std::size_t>(nLines) + 1;
    threads = std::max(1, threads);
    deck.nShuffles = nShuffles;
    deck.nIndividuals = nLines;
    deck.populationOf.assign(static_cast<std::size_t>(nShuffles) * static_cast<std::size_t>(nLines), 0);
    // The generator starts from a seed <= 0; S and -S name the same stream.
    RandomStream stream = seededStream(seed > 0 ? -seed : seed);
    std::vector<float> keys(static_cast<std::size_t>(SHUFFLE_CHUNK) * stride);
    std::vector<KeySortScratch> scratch(static_cast<std::size_t>(threads));
    std::vector<std::vector<int>> order(static_cast<std::size_t>(threads), std::vector<int>(stride));
    for (int chunkFirst = 1; chunkFirst <= nShuffles; chunkFirst += SHUFFLE_CHUNK) {
        const int chunkLast = std::min(nShuffles, chunkFirst + SHUFFLE_CHUNK - 1);
        // One stream, drawn in order: shuffle by shuffle, record by record.
        for (int n = chunkFirst; n <= chunkLast; ++n) {
            float* const key = keys.data() + static_cast<std::size_t>(n - chunkFirst) * stride;
            for (int i = 1; i <= nLines; ++i) key[i] = uniformRandom(stream);
        }
        auto sortAndDeal = [&](int t, int n) {
            float* const key = keys.data() + static_cast<std::size_t>(n - chunkFirst) * stride;
            std::vector<int>& byKey = order[static_cast<std::size_t>(t)];
            for (int i = 1; i <= nLines; ++i) byKey[static_cast<std::size_t>(i)] = i;
            // Where tied keys go is part of the shuffle: this sort places them as the exchange sort does.
            sortShuffleKeys(nLines, key, byKey.data(), scratch[static_cast<std::size_t>(t)]);
            std::uint16_t* const dealt =
                deck.populationOf.data() + static_cast<std::size_t>(n - 1) * static_cast<std::size_t>(nLines);
            // Position i keeps record i's label and takes the genotypes of record byKey[i].
            for (int i = 1; i <= nLines; ++i)
                dealt[byKey[static_cast<std::size_t>(i)] - 1] = labelOf[static_cast<std::size_t>(i) - 1];
        };
        parallelFor(threads, chunkFirst, chunkLast, ITEM_CHUNK, sortAndDeal);
    }
}

void sizeWorker(ShuffleWorker& worker, int nPop, int nWords) {
    const std::size_t slots = static_cast<std::size_t>(nPop) + 1;
    worker.mask.assign(slots * static_cast<std::size_t>(nWords), 0);
    worker.counts.assign(slots * N_CODES, 0);
    worker.nextCounts.assign(slots * N_CODES, 0);
    worker.laneCounts.assign(SITE_LANES * slots * N_CODES, 0);
    worker.codeCounts.assign(slots * CODE_SLOTS, 0);
    for (int k = 0; k <= N_ALLELES; ++k) {
        worker.freq[k].assign(slots, 0.0);
        worker.het[k].assign(slots, 0);
    }
    worker.nScored.assign(slots, 0);
    sizeSiteScratch(worker.site, nPop);
}

std::uint64_t maskCacheBytes(int nIndividuals, const PermutationOptions& options) {
    const std::uint64_t deck = static_cast<std::uint64_t>(options.nShuffles) * static_cast<std::uint64_t>(nIndividuals) * 2;
    return MASK_CACHE_DECK_SHARE * deck;
}

std::uint64_t permutationTestBytes(int nIndividuals, int nSites, const PermutationOptions& options) {
    const std::uint64_t deck = static_cast<std::uint64_t>(options.nShuffles) * static_cast<std::uint64_t>(nIndividuals) * 2;
    const std::uint64_t transposed = static_cast<std::uint64_t>(nIndividuals) * static_cast<std::uint64_t>(nSites);
    const std::uint64_t planes = planesBytes(nIndividuals, nSites, 4);
    return deck + maskCacheBytes(nIndividuals, options) + transposed + planes +
           static_cast<std::uint64_t>(options.columnBytes) + static_cast<std::uint64_t>(nSites) * 64;
}

namespace {

// Zeroes what the site formulas read and write for the alleles listed; the others stay zero.
void clearAlleles(SiteAlleleValues& values, const AlleleList& alleles) {
    for (int a = 0; a < alleles.count; ++a) {
        const int k = alleles.allele[a];
        values.pbar[k] = values.fstAllele[k] = values.chiSq[k] = values.prob[k] = values.hetSum[k] = 0.0;
        values.varA[k] = values.varB[k] = values.varC[k] = values.thetaAllele[k] = 0.0;
        values.polymorphic[k] = false;
    }
    values.df = 0.0;
}

// The statistics of one site from the frequencies and heterozygote counts in the worker; `values`
// holds zero for every allele not listed.
void valuesFromFrequencies(int nPop, const AlleleList& alleles, ShuffleWorker& w, SiteAlleleValues& values,
                           bool& anyVaries, ShuffleSiteValues& out) {
    SiteView view{};
    view.nPop = nPop;
    view.nScored = w.nScored.data();
    for (int k = 1; k <= N_ALLELES; ++k) {
        view.freq[k] = w.freq[k].data();
        view.het[k] = w.het[k].data();
    }
    const SiteSizes sizes = siteSizesOf(w.nScored.data(), nPop);
    clearAlleles(values, alleles);
    double fstW = 0.0;
    const int m = differentiateAt(view, sizes, alleles, false, w.site, values, fstW);
    double sumA = 0.0, sumB = 0.0, sumC = 0.0, siteTheta = 0.0;
    thetaAt(view, sizes, alleles, values, sumA, sumB, sumC, siteTheta);
    anyVaries = m > 0;
    // A site where no allele varies keeps 0 for both, as every shuffle gives it.
    out = {};
    if (m > 0) out = {fstW, siteTheta, sumA, sumB, sumC};
}

// The frequencies from counts by genotype code, every allele: the plain path, taken once per site.
void frequenciesFromCodes(int nPop, const int* codeCounts, ShuffleWorker& w) {
    for (int p = 1; p <= nPop; ++p) {
        int scored = 0;
        for (int c = 1; c <= N_CODES; ++c) scored += codeCounts[p * CODE_SLOTS + c];
        w.nScored[static_cast<std::size_t>(p)] = scored;
        for (int k = 1; k <= N_ALLELES; ++k) {
            std::int64_t copies = 0;
            int heterozygotes = 0;
            alleleCounts(codeCounts + p * CODE_SLOTS, k, copies, heterozygotes);
            w.freq[k][static_cast<std::size_t>(p)] = alleleFrequency(copies, scored);
            w.het[k][static_cast<std::size_t>(p)] = heterozygotes;
        }
    }
}

// The frequencies of populations of at most this many individuals are looked up, not divided:
// the table then stays within the processor's caches.
constexpr int FREQUENCY_TABLE_SCORED_MAX = 200;

void tabulateFrequencies(PermutationTest& test) {
    int largest = 0;
    for (int p = 1; p <= test.input.nPop; ++p) largest = std::max(largest, test.input.sampleSize[static_cast<std::size_t>(p)]);
    test.frequencyOf.clear();
    test.frequencyStride = 0;
    if (largest > FREQUENCY_TABLE_SCORED_MAX) return;
    test.frequencyStride = 2 * largest + 1;
    test.frequencyOf.assign(static_cast<std::size_t>(largest + 1) * static_cast<std::size_t>(test.frequencyStride), 0.0);
    for (int scored = 0; scored <= largest; ++scored)
        for (int copies = 0; copies <= 2 * scored; ++copies)
            test.frequencyOf[static_cast<std::size_t>(scored * test.frequencyStride + copies)] = alleleFrequency(copies, scored);
}

// The same integers from the site's planes and carriers alone: the path of every shuffle.
void frequenciesFromPlanes(const PermutationTest& test, int nPlanes, const SiteCarriers& site, const int* counts,
                           ShuffleWorker& w) {
    const int nPop = test.input.nPop;
    const double* const table = test.frequencyOf.empty() ? nullptr : test.frequencyOf.data();
    for (int p = 1; p <= nPop; ++p) {
        const int* const row = counts + p * N_CODES;
        int scored = 0;
        for (int q = 0; q < nPlanes; ++q) scored += row[q];
        w.nScored[static_cast<std::size_t>(p)] = scored;
        for (int a = 0; a < site.alleles.count; ++a) {
            const int k = site.alleles.allele[a];
            std::int64_t copies = 0;
            int heterozygotes = 0;
            for (int t = 0; t < site.nTerms[a]; ++t) {
                const CarrierTerm& term = site.term[a][t];
                copies += term.copies * static_cast<std::int64_t>(row[term.plane]);
                heterozygotes += term.heterozygote * row[term.plane];
            }
            w.freq[k][static_cast<std::size_t>(p)] =
                table != nullptr ? table[scored * test.frequencyStride + copies] : alleleFrequency(copies, scored);
            w.het[k][static_cast<std::size_t>(p)] = heterozygotes;
        }
    }
}

// The alleles that vary at each site, decided on the data as read and the same in every shuffle
// (a shuffle moves gene copies between populations, never changes their total), and the planes
// their carriers stand in.
void findCarriers(PermutationTest& test) {
    const GenotypePlanes& planes = test.input.planes;
    const int nSites = planes.nSites;
    const int nPop = test.input.nPop;
    ShuffleWorker worker;
    sizeWorker(worker, nPop, planes.nWords);
    test.carriers.assign(static_cast<std::size_t>(nSites) + 1, SiteCarriers{});
    // The data's own populations as masks: the kernel counts what the plain count counts.
    buildPopulationMasks(planes, test.input.labelOf.data(), nPop, worker.mask);
    for (int s = 1; s <= nSites; ++s) {
        tallySite(planes, s, worker.mask.data(), nPop, worker.counts.data());
        const std::size_t first = planes.firstPlane[static_cast<std::size_t>(s)];
        const int nPlanes = planesAt(planes, s);
        std::fill(worker.codeCounts.begin(), worker.codeCounts.end(), 0);
        for (int p = 1; p <= nPop; ++p)
            for (int q = 0; q < nPlanes; ++q)
                worker.codeCounts[static_cast<std::size_t>(p * CODE_SLOTS + planes.planeCode[first + static_cast<std::size_t>(q)])] =
                    worker.counts[static_cast<std::size_t>(p * N_CODES + q)];
        frequenciesFromCodes(nPop, worker.codeCounts.data(), worker);
        bool anyVaries = false;
        SiteAlleleValues values{};
        ShuffleSiteValues observed;
        valuesFromFrequencies(nPop, ALL_ALLELES, worker, values, anyVaries, observed);
        SiteCarriers& site = test.carriers[static_cast<std::size_t>(s)];
        int totalScored = 0;
        for (int q = 0; q < nPlanes; ++q) totalScored += planes.planeTotal[first + static_cast<std::size_t>(q)];
        fixSiteSizes(site, nPop, totalScored);
        for (int k = 1; k <= N_ALLELES; ++k) {
            if (!values.polymorphic[k]) continue;
            const int a = site.alleles.count++;
            site.alleles.allele[a] = k;
            site.nTerms[a] = 0;
            for (int q = 0; q < nPlanes; ++q) {
                const int c = planes.planeCode[first + static_cast<std::size_t>(q)];
                if (ALLELE_COPIES[c][k] == 0) continue;
                site.term[a][site.nTerms[a]++] = {static_cast<std::uint8_t>(q), static_cast<std::uint8_t>(ALLELE_COPIES[c][k]),
                                                  static_cast<std::uint8_t>(HETEROZYGOTE_FOR[c][k])};
            }
        }
        planPair(site, nPlanes);
    }
}

} // namespace

// Columns of fewer numbers are selected from whole; longer ones sample one number in 16.
constexpr int POINT_SAMPLE_MIN = 1024;
constexpr int POINT_SAMPLE_STRIDE = 16;

void shufflePoints(const float* column, int n, ShuffleRanks ranks, ShuffleWorker& w, float& at95, float& at99) {
    // The numbers as sortable bits, in one pass without branches: NaN written and not kept.
    w.bits.resize(static_cast<std::size_t>(n) + 1);
    std::uint32_t* const bits = w.bits.data();
    int numbers = 0;
    bool positiveZero = false, negativeZero = false;
    for (int x = 1; x <= n; ++x) {
        const float value = column[x];
        const std::uint32_t raw = std::bit_cast<std::uint32_t>(value);
        bits[numbers] = sortableBits(value);
        numbers += !std::isnan(value);
        positiveZero |= raw == 0u;
        negativeZero |= raw == 0x80000000u;
    }
    const float nan = static_cast<float>(UNDEFINED);
    at99 = nan;
    at95 = nan;
    // Both points lie among the largest numbers: a threshold from a sample keeps those above it,
    // a few more than the points need, and the selection runs on them alone. The points are
    // values of a unique order, so any exact selection gives their bits.
    std::uint32_t* selected = bits;
    int count = numbers, below = 0; // selected[0..count): the numbers of ranks below + 1 .. numbers
    const int needed = numbers - std::min(ranks.rank95, ranks.rank99) + 1;
    if (ranks.rank95 <= numbers && numbers >= POINT_SAMPLE_MIN && needed <= numbers / 8) {
        const int stride = POINT_SAMPLE_STRIDE;
        const int nSample = numbers / stride;
        w.top.resize(static_cast<std::size_t>(numbers));
        std::uint32_t* const top = w.top.data();
        for (int x = 0; x < nSample; ++x) top[x] = bits[x * stride];
        // A sample rank with about twice the needed share above it.
        const int aboveInSample = std::min(nSample - 1, 2 * needed / stride + 4);
        std::nth_element(top, top + (nSample - 1 - aboveInSample), top + nSample);
        const std::uint32_t threshold = top[nSample - 1 - aboveInSample];
        int kept = 0;
        for (int x = 0; x < numbers; ++x) {
            top[kept] = bits[x];
            kept += bits[x] >= threshold;
        }
        if (kept >= needed) {
            selected = top;
            count = kept;
            below = numbers - kept;
        }
    }
    if (ranks.rank99 <= numbers) {
        std::nth_element(selected, selected + (ranks.rank99 - 1 - below), selected + count);
        at99 = fromSortableBits(selected[ranks.rank99 - 1 - below]);
    }
    if (ranks.rank95 <= numbers) {
        std::uint32_t* const end = ranks.rank99 <= numbers ? selected + (ranks.rank99 - 1 - below) : selected + count;
        if (ranks.rank95 < ranks.rank99 || ranks.rank99 > numbers)
            std::nth_element(selected, selected + (ranks.rank95 - 1 - below), end);
        at95 = fromSortableBits(selected[ranks.rank95 - 1 - below]);
    }
    // A point that is a nonzero number has the bits of every number equal to it: any sort leaves
    // them there. Only where both zeros are present and a point falls among them does the
    // heapsort's own placing of +0 and -0 decide, so there it sorts the numbers in column order.
    if (!(positiveZero && negativeZero && (at95 == 0.0f || at99 == 0.0f))) return;
    w.numbers.resize(static_cast<std::size_t>(n) + 1);
    int kept = 0;
    for (int x = 1; x <= n; ++x)
        if (!std::isnan(column[x])) w.numbers[static_cast<std::size_t>(++kept)] = column[x];
    heapSort(kept, w.numbers.data());
    at95 = ranks.rank95 <= kept ? w.numbers[static_cast<std::size_t>(ranks.rank95)] : nan;
    at99 = ranks.rank99 <= kept ? w.numbers[static_cast<std::size_t>(ranks.rank99)] : nan;
}

namespace {

// The floats of a cache line.
constexpr int COLUMN_LINE = 16;
constexpr std::uintptr_t LINE_BYTES = COLUMN_LINE * sizeof(float);

// Where in `store` (COLUMN_LINE floats longer than the columns) the columns begin: slot 1 of the
// first column at the start of a cache line.
float* lineAlignedColumns(std::vector<float>& store) {
    float* columns = store.data();
    while ((reinterpret_cast<std::uintptr_t>(columns + 1) % LINE_BYTES) != 0) ++columns;
    return columns;
}

void sizeSummary(PermutationSummary& summary, int nSites) {
    sizeSlots(summary.fst95, nSites);
    sizeSlots(summary.fst99, nSites);
    sizeSlots(summary.theta95, nSites);
    sizeSlots(summary.theta99, nSites);
    sizeSlots(summary.fstP, nSites);
    sizeSlots(summary.thetaP, nSites);
    sizeSlots(summary.fstPExperimentwise, nSites);
    sizeSlots(summary.thetaPExperimentwise, nSites);
}

} // namespace

void shuffleSiteValues(const PermutationTest& test, int s, const int* counts, ShuffleWorker& worker,
                       ShuffleSiteValues& out) {
    const SiteCarriers& site = test.carriers[static_cast<std::size_t>(s)];
    if (site.alleles.count == 0) {
        out = {}; // no allele varies: no statistic, the value every shuffle stores
        return;
    }
    frequenciesFromPlanes(test, planesAt(test.input.planes, s), site, counts, worker);
    bool anyVaries = false;
    valuesFromFrequencies(test.input.nPop, site.alleles, worker, worker.values, anyVaries, out);
    // Back to zero for the next site, whose alleles may be others.
    clearAlleles(worker.values, site.alleles);
}

const PermutationSummary& runShuffles(PermutationTest& test, const SiteValues& obsFst, const SiteValues& obsTheta,
                                      ShuffleProgress progress) {
    const int nShuffles = test.options.nShuffles;
    const int nSites = test.input.planes.nSites;
    const int nPop = test.input.nPop;
    const int threads = std::max(1, test.options.threads);
    const ShuffleRanks ranks = ranksOf(nShuffles);
    const bool reference = test.options.referenceKernel;
    drawShuffles(test.input.labelOf, nShuffles, test.options.seed, test.deck, threads);
    findCarriers(test);
    tabulateFrequencies(test);
    tabulateShares(test, FREQUENCY_TABLE_SCORED_MAX);
    planTwoAlleleSites(test, test.twoAllele);
    test.maxFst.assign(static_cast<std::size_t>(nShuffles) + 1, -1.0f);
    test.maxTheta.assign(static_cast<std::size_t>(nShuffles) + 1, -1.0f);
    sizeSummary(test.summary, nSites);
    std::vector<ShuffleWorker> workers(static_cast<std::size_t>(threads));
    for (ShuffleWorker& worker : workers) sizeWorker(worker, nPop, test.input.planes.nWords);

    // A block's columns: site b of the block, shuffle n at [b * columnStride + n], the stride
    // whole cache lines and shuffle 1 at the start of one, so that the shuffles of one chunk of
    // the job (COLUMN_LINE of them, on one thread) share a site's line with no other thread's.
    const std::int64_t columnStride = (static_cast<std::int64_t>(nShuffles) + COLUMN_LINE) / COLUMN_LINE * COLUMN_LINE;
    const int rangeFirst = std::max(1, test.options.firstSite);
    const int rangeLast = std::min(nSites, test.options.lastSite);
    const int nRange = std::max(0, rangeLast - rangeFirst + 1);
    const ShuffleSitesHook& hook = test.options.sitesHook;
    const bool hooked = hook.addShuffle != nullptr;
    std::int64_t blockSites =
        std::max<std::int64_t>(1, std::min<std::int64_t>(nRange, test.options.columnBytes / (columnStride * 8)));
    if (hook.blockSitesMax > 0) blockSites = std::min(blockSites, hook.blockSitesMax);
    // Each thread's values of the block's sites for the hook, one shuffle at a time.
    std::vector<std::vector<ShuffleSiteValues>> hookValues(
        hooked ? static_cast<std::size_t>(threads) : 0, std::vector<ShuffleSiteValues>(static_cast<std::size_t>(blockSites)));
    std::vector<float> fstStore(static_cast<std::size_t>(blockSites * columnStride + COLUMN_LINE));
    std::vector<float> thetaStore(static_cast<std::size_t>(blockSites * columnStride + COLUMN_LINE));
    float* const fstColumns = lineAlignedColumns(fstStore);
    float* const thetaColumns = lineAlignedColumns(thetaStore);
    const int nBlocks = nRange == 0 ? 0 : static_cast<int>((nRange + blockSites - 1) / blockSites);
    const std::int64_t totalWork = static_cast<std::int64_t>(std::max(nBlocks, 1)) * nShuffles;
    // Over several blocks, each shuffle's masks built once for all of them (else again per block,
    // which grows as shuffles^2 x sites once the blocks shrink), where they fit the room allowed.
    std::vector<std::uint64_t> maskCache;
    const std::size_t maskWords = populationMaskWords(test.input.planes, nPop);
    const std::uint64_t maskBytes = maskWords * 8 * static_cast<std::uint64_t>(nShuffles);
    if (nBlocks > 1 && maskBytes <= maskCacheBytes(test.input.planes.nIndividuals, test.options)) {
        maskCache.resize(maskWords * static_cast<std::size_t>(nShuffles));
        parallelFor(threads, 1, nShuffles, ITEM_CHUNK, [&](int t, int n) {
            std::vector<std::uint64_t>& own = workers[static_cast<std::size_t>(t)].mask;
            buildPopulationMasks(test.input.planes, test.deck.shuffle(n), nPop, own);
            const std::size_t at = static_cast<std::size_t>(n - 1) * maskWords;
            std::copy(own.begin(), own.end(), maskCache.begin() + static_cast<std::ptrdiff_t>(at));
        });
    }

    for (int block = 0; block < nBlocks; ++block) {
        const int firstSite = rangeFirst + static_cast<int>(block * blockSites);
        const int lastSite = static_cast<int>(std::min<std::int64_t>(rangeLast, rangeFirst - 1 + (block + 1) * blockSites));
        // In the last block a shuffle is complete once its job is: told in shuffle order.
        const bool lastBlock = block == nBlocks - 1;
        std::vector<std::atomic<bool>> finished(lastBlock && test.options.completed.call != nullptr
                                                    ? static_cast<std::size_t>(nShuffles) + 1
                                                    : 0);
        int told = 0;
        const int hookItems = hook.startBlock != nullptr ? hook.startBlock(hook.context, firstSite, lastSite) : 0;
        SiteLanePlanes laneBlock;
        if (!reference && !hooked) buildSiteLanes(test.input.planes, test.twoAllele, firstSite, lastSite, laneBlock);
        // Every shuffle of the block on whichever thread is free: the maxima go on from the block
        // before, site by site in site order, so they are those of one pass over all sites.
        auto shuffleJob = [&](int t, int n) {
            ShuffleWorker& w = workers[static_cast<std::size_t>(t)];
            if (maskCache.empty()) buildPopulationMasks(test.input.planes, test.deck.shuffle(n), nPop, w.mask);
            float maxFst = test.maxFst[static_cast<std::size_t>(n)];
            float maxTheta = test.maxTheta[static_cast<std::size_t>(n)];
            // Read once into this thread's registers, not per site through the shared captures.
            const int first = firstSite, last = lastSite;
            const std::int64_t stride = columnStride;
            const bool plain = reference;
            float* const fstOut = fstColumns + n;
            float* const thetaOut = thetaColumns + n;
            const std::uint64_t* const mask =
                maskCache.empty() ? w.mask.data() : maskCache.data() + static_cast<std::size_t>(n - 1) * maskWords;
            int* const counts = w.counts.data();
            ShuffleSiteValues* const kept = hooked ? hookValues[static_cast<std::size_t>(t)].data() : nullptr;
            int* const nextCounts = w.nextCounts.data();
            auto keep = [&](int s, const ShuffleSiteValues& values) {
                const double fst = values.fst, theta = values.theta;
                // A NaN never compares greater, so it never takes the place of a maximum.
                if (maxFst < fst) maxFst = static_cast<float>(fst);
                if (maxTheta < theta) maxTheta = static_cast<float>(theta);
                const std::size_t at = static_cast<std::size_t>((s - first) * stride);
                fstOut[at] = resultValueAsStored(fst);
                thetaOut[at] = resultValueAsStored(theta);
                if (kept != nullptr) kept[s - first] = values;
            };
            int s = first;
            // Without a hook (which takes the sums of theta's components as well), two-allele
            // sites from two sums per shuffle, SITE_LANES sites side by side, under the guard.
            for (; !plain && !hooked && s <= last; s += SITE_LANES) {
                const int lanes = std::min(SITE_LANES, last - s + 1);
                alignas(64) double squares[SITE_LANES] = {}, ratioSum[SITE_LANES] = {};
                const std::size_t countsSize = (static_cast<std::size_t>(nPop) + 1) * N_CODES;
                siteLaneSums(laneBlock, (s - first) / SITE_LANES, mask, nPop, test.twoAllele.inverseOf.data(), squares,
                             ratioSum);
                for (int j = 0; j < lanes; ++j)
                    if (test.twoAllele.usable[static_cast<std::size_t>(s + j)] == 0)
                        tallySite(test.input.planes, s + j, mask, nPop,
                                  w.laneCounts.data() + static_cast<std::size_t>(j) * countsSize);
                GuardedLanes guarded;
                twoAlleleLanes(test.twoAllele, s, squares, ratioSum, guarded);
                for (int j = 0; j < lanes; ++j) {
                    const std::size_t at = static_cast<std::size_t>((s + j - first) * stride);
                    int* const own = w.laneCounts.data() + static_cast<std::size_t>(j) * countsSize;
                    if (test.twoAllele.usable[static_cast<std::size_t>(s + j)] != 0) {
                        ++w.guardedValues;
                        if (keepIfClear(guarded, j, fstOut[at], thetaOut[at], maxFst, maxTheta)) continue;
                        ++w.guardTaken;
                        tallySite(test.input.planes, s + j, mask, nPop, own); // the sums skipped it
                    }
                    ShuffleSiteValues values;
                    fusedSiteValues(test, s + j, own, w, values);
                    keep(s + j, values);
                }
            }
            // Sites in twos, whose values are worked out side by side; kept in site order.
            for (; !plain && s + 1 <= last; s += 2) {
                tallySite(test.input.planes, s, mask, nPop, counts);
                tallySite(test.input.planes, s + 1, mask, nPop, nextCounts);
                ShuffleSiteValues values, nextValues;
                fusedSiteValuesOfTwo(test, s, counts, nextCounts, w, values, nextValues);
                keep(s, values);
                keep(s + 1, nextValues);
            }
            for (; s <= last; ++s) {
                tallySite(test.input.planes, s, mask, nPop, counts);
                ShuffleSiteValues values;
                if (plain)
                    shuffleSiteValues(test, s, counts, w, values);
                else
                    fusedSiteValues(test, s, counts, w, values);
                keep(s, values);
            }
            if (kept != nullptr) hook.addShuffle(hook.context, n, first, last, kept);
            test.maxFst[static_cast<std::size_t>(n)] = maxFst;
            test.maxTheta[static_cast<std::size_t>(n)] = maxTheta;
            if (!finished.empty()) finished[static_cast<std::size_t>(n)].store(true);
        };
        auto report = [&](int done) {
            while (!finished.empty() && told < nShuffles && finished[static_cast<std::size_t>(told) + 1].load())
                test.options.completed.call(++told, test.options.completed.context);
            if (progress.call == nullptr) return;
            const std::int64_t work = static_cast<std::int64_t>(block) * nShuffles + done;
            progress.call(static_cast<int>(work * nShuffles / totalWork), nShuffles, progress.context);
        };
        parallelFor(threads, 1, nShuffles, COLUMN_LINE, shuffleJob, report);
        auto rankJob = [&](int t, int s) {
            ShuffleWorker& w = workers[static_cast<std::size_t>(t)];
            const float* const fstColumn = fstColumns + (s - firstSite) * columnStride;
            const float* const thetaColumn = thetaColumns + (s - firstSite) * columnStride;
            test.summary.fstP[s] = siteP(fstColumn, nShuffles, obsFst[s]);
            test.summary.thetaP[s] = siteP(thetaColumn, nShuffles, obsTheta[s]);
            shufflePoints(fstColumn, nShuffles, ranks, w, test.summary.fst95[s], test.summary.fst99[s]);
            shufflePoints(thetaColumn, nShuffles, ranks, w, test.summary.theta95[s], test.summary.theta99[s]);
        };
        parallelFor(threads, firstSite, lastSite, ITEM_CHUNK, rankJob);
        if (hookItems > 0)
            parallelFor(threads, 1, hookItems, ITEM_CHUNK,
                        [&hook](int t, int item) { hook.reduceItem(hook.context, t, item); });
    }
    if (nBlocks == 0) {
        for (int n = 1; test.options.completed.call != nullptr && n <= nShuffles; ++n)
            test.options.completed.call(n, test.options.completed.context);
        if (progress.call != nullptr) progress.call(nShuffles, nShuffles, progress.context);
    }
    test.guardedValues = test.guardTaken = 0;
    for (const ShuffleWorker& worker : workers) {
        test.guardedValues += worker.guardedValues;
        test.guardTaken += worker.guardTaken;
    }
    // Of a block, only its own sites: a part's maxima are not yet those of the whole run.
    experimentwiseResults(test.maxFst, test.maxTheta, nShuffles, obsFst, obsTheta, rangeFirst, rangeLast, test.summary);
    return test.summary;
}

void experimentwiseResults(const std::vector<float>& maxFst, const std::vector<float>& maxTheta, int nShuffles,
                           const SiteValues& obsFst, const SiteValues& obsTheta, int firstSite, int lastSite,
                           PermutationSummary& summary) {
    // Copies sorted once (the maxima stay in shuffle order for a part's partial) give each
    // site's count by binary search.
    const ShuffleRanks ranks = ranksOf(nShuffles);
    std::vector<float> sortedFst = maxFst;
    std::vector<float> sortedTheta = maxTheta;
    sortShuffleValues(nShuffles, sortedFst.data());
    sortShuffleValues(nShuffles, sortedTheta.data());
    for (int s = firstSite; s <= lastSite; ++s) {
        summary.fstPExperimentwise[s] = experimentwisePSorted(sortedFst.data(), nShuffles, obsFst[s]);
        summary.thetaPExperimentwise[s] = experimentwisePSorted(sortedTheta.data(), nShuffles, obsTheta[s]);
    }
    summary.fstExperimentwise95 = sortedFst[static_cast<std::size_t>(ranks.rank95)];
    summary.fstExperimentwise99 = sortedFst[static_cast<std::size_t>(ranks.rank99)];
    summary.thetaExperimentwise95 = sortedTheta[static_cast<std::size_t>(ranks.rank95)];
    summary.thetaExperimentwise99 = sortedTheta[static_cast<std::size_t>(ranks.rank99)];
}

} // namespace zelvora
