// Writes one structured data set of any size as an indexed BCF (.csi) and as a PLINK 1 binary set
// (.bed/.bim/.fam) of the same genotypes, with its population map: the input of the split-run
// benchmark at 10^7 sites, where a script's 10^10 genotype draws would take hours.
//
//   zelvora_make_genotypes --sites N --individuals N --pops P [--contigs C] [--seed S]
//       [--threads T] [--bcf FILE.bcf] [--bed STEM] --map FILE
//
// The populations follow the Balding-Nichols model, as tools/make_structured_input.py draws
// them: per site an ancestral frequency p ~ U(0.05, 0.95); per population the frequency of the
// second allele ~ Beta(p(1-F)/F, (1-p)(1-F)/F) with F = 0.05, and F = 0.3 at 1% of the sites (loci
// under divergent selection); diploid Hardy-Weinberg draws; 2% of the calls missing. Populations
// are named after places (Varanger, Lofoten, ...), samples POP_0001, ... in population order;
// the .fam's family ID is the population. In the .bim allele 1 is the BCF's ALT and allele 2 its
// REF, so that both files give the same calls. The sites are drawn in blocks, each from its own
// seed, on T threads: the same arguments give the same bytes for every T.
#include <htslib/hts.h>
#include <htslib/vcf.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Draws synthetic genotypes block by block on several threads and streams them to the requested
// outputs. The name files come first, then the output handles and headers. After that, main fills
// one Block per thread, joins the threads and writes the blocks in order, so that the writers run
// on one thread and sites stay sorted. A block's random numbers depend on the seed and its own
// number, not on the thread that draws it. The block size is therefore part of what fixes the
// data: another value gives other genotypes for the same seed.
constexpr int BLOCK_SITES = 4096;
// Site i of a contig falls in bases 100i + 1 to 100i + 100, so positions rise strictly without
// sorting, as the BCF index requires.
constexpr long long SPACING = 100; // one SNP every 100 bases on average
constexpr double FST = 0.05, OUTLIER_FST = 0.3, OUTLIER_SHARE = 0.01, MISSING = 0.02;
const char* const PLACES[] = {"Varanger", "Lofoten", "Vesteralen", "Senja", "Helgeland", "Trondheimsfjorden",
                              "Romsdal", "Sognefjorden", "Hardanger", "Jaeren", "Lindesnes", "Telemark",
                              "Hallingdal", "Gudbrandsdalen", "Osterdalen", "Valdres", "Namdalen", "Saltfjellet",
                              "Ofoten", "Porsanger"};
constexpr int N_PLACES = sizeof PLACES / sizeof PLACES[0];
const char BASES[] = "ACGT";

// Zero or empty marks what parseOptions insists on. An empty bcf or bedStem instead means that
// this output is not wanted.
struct Options {
    long long sites = 0;
    int individuals = 0;
    int pops = 0;
    int contigs = 2;
    std::uint64_t seed = 1;
    int threads = 4;
    std::string bcf, bedStem, map;
};

// Copies of the ALT allele per individual (0, 1, 2; 3 for a missing call) of one block's sites.
struct Block {
    long long first = 0; // its first site, from 0
    int count = 0;
    // Counted from 0, which is also the record's rid in the BCF; the name written out is chr
    // followed by this number plus one.
    std::vector<int> contig;
    // Counted from 1, as the .bim has it; the BCF record takes one less.
    std::vector<long long> pos;
    std::vector<char> ref, alt;
    // Individual i at the block's site k is at k * n + i, n being the number of individuals.
    std::vector<unsigned char> copies; // site-major
    // Owned by the block from bcf_init in drawBlock until writeBlock destroys them; stays empty
    // when no BCF is written.
    std::vector<bcf1_t*> records;
};

// Advances the state by a fixed step and returns a scrambled copy of it. Each result depends on
// how many calls came before, so adding, dropping or reordering a call in drawBlock changes the
// data that follow in that block.
std::uint64_t splitmix(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Past the end of the list the places repeat with a number, which keeps the names distinct: with
// 20 places, p = 0 is Varanger and p = 20 is Varanger-2.
std::string populationName(int p) {
    std::string name = PLACES[p % N_PLACES];
    if (p >= N_PLACES) name.append("-").append(std::to_string(p / N_PLACES + 1));
    return name;
}

// Gives the population of each individual, in contiguous runs. The remainder goes to the first
// populations one by one: 10 individuals in 3 populations make runs of 4, 3 and 3. The sample
// names in the map, .fam and BCF and the genotype columns all follow this order.
std::vector<int> populationOf(const Options& options) {
    std::vector<int> population;
    for (int p = 0; p < options.pops; ++p) {
        const int size = options.individuals / options.pops + (p < options.individuals % options.pops ? 1 : 0);
        population.insert(population.end(), static_cast<std::size_t>(size), p);
    }
    return population;
}

// The remainder goes to the first contigs: 10 sites on 3 contigs are 4, 3 and 3, and placeOf then
// finds site 5 at contig 1, index 1.
long long sitesOnContig(const Options& options, int c) {
    return options.sites / options.contigs + (c < options.sites % options.contigs ? 1 : 0);
}

// Site s's contig and its index there.
void placeOf(const Options& options, long long s, int& contig, long long& index) {
    contig = 0;
    index = s;
    while (index >= sitesOnContig(options, contig)) index -= sitesOnContig(options, contig++);
}

// Runs on a worker thread and writes to its own block alone; options, population and header are
// shared and only read. Two random streams are used: splitmix on the state for positions, alleles
// and calls, and the slower engine, seeded from that state, for the frequencies.
void drawBlock(const Options& options, const std::vector<int>& population, const bcf_hdr_t* header, Block& block) {
    std::uint64_t state = options.seed * 0x100000001B3ULL + static_cast<std::uint64_t>(block.first / BLOCK_SITES);
    std::mt19937_64 engine(splitmix(state));
    const std::size_t n = population.size();
    block.contig.resize(static_cast<std::size_t>(block.count));
    block.pos.resize(block.contig.size());
    block.ref.resize(block.contig.size());
    block.alt.resize(block.contig.size());
    block.copies.resize(block.contig.size() * n);
    std::vector<double> freq(static_cast<std::size_t>(options.pops));
    std::vector<std::int32_t> gt(2 * n);
    // Thresholds are in 65536ths to be compared with 16-bit draws: 0.02 becomes 1310.
    const std::uint32_t missingBelow = static_cast<std::uint32_t>(MISSING * 65536);
    for (int k = 0; k < block.count; ++k) {
        long long index = 0;
        placeOf(options, block.first + k, block.contig[static_cast<std::size_t>(k)], index);
        block.pos[static_cast<std::size_t>(k)] = index * SPACING + 1 + static_cast<long long>(splitmix(state) % SPACING);
        const int ref = static_cast<int>(splitmix(state) % 4);
        block.ref[static_cast<std::size_t>(k)] = BASES[ref];
        // The step of 1 to 3 around the four bases can never come back to the reference, so the
        // two alleles always differ.
        block.alt[static_cast<std::size_t>(k)] = BASES[(ref + 1 + static_cast<int>(splitmix(state) % 3)) % 4];
        const double p = 0.05 + 0.9 * std::uniform_real_distribution<double>(0, 1)(engine);
        // Drawn once per site, so an outlier site is one for all populations together.
        const double f = std::uniform_real_distribution<double>(0, 1)(engine) < OUTLIER_SHARE ? OUTLIER_FST : FST;
        const double scale = (1 - f) / f;
        // With A and B gamma variables of shapes p * scale and (1 - p) * scale, A / (A + B) has
        // the Beta distribution wanted. For f = 0.05 the scale is 19, for 0.3 about 2.33, and the
        // smaller scale spreads the populations further apart.
        std::gamma_distribution<double> ofA(p * scale), ofB((1 - p) * scale);
        for (double& q : freq) {
            const double a = ofA(engine), b = ofB(engine);
            // Small shapes can let both draws underflow to 0; the ancestral frequency then stands
            // in for 0 / 0.
            q = a + b > 0 ? a / (a + b) : p;
        }
        unsigned char* copies = block.copies.data() + static_cast<std::size_t>(k) * n;
        for (std::size_t i = 0; i < n; ++i) {
            // One 64-bit number serves a whole call: bits 0-15 and 16-31 decide the two alleles,
            // bits 32-47 whether the call is missing.
            const std::uint64_t r = splitmix(state);
            // A frequency of 1 gives 65536, above every 16-bit draw, which is why this needs more
            // than 16 bits.
            const std::uint32_t below = static_cast<std::uint32_t>(freq[static_cast<std::size_t>(population[i])] * 65536);
            const int alt = ((r & 0xFFFF) < below) + (((r >> 16) & 0xFFFF) < below);
            copies[i] = static_cast<unsigned char>(((r >> 32) & 0xFFFF) < missingBelow ? 3 : alt);
        }
        // All random draws for the site are done by now, so the genotypes are the same with or
        // without a BCF.
        if (header == nullptr) continue;
        for (std::size_t i = 0; i < n; ++i) {
            const int c = copies[i];
            // Heterozygotes come out as 0/1, never 1/0: the first allele is ALT for two copies
            // only, the second for one or two.
            gt[2 * i] = c == 3 ? bcf_gt_missing : bcf_gt_unphased(c == 2 ? 1 : 0);
            gt[2 * i + 1] = c == 3 ? bcf_gt_missing : bcf_gt_unphased(c >= 1 ? 1 : 0);
        }
        bcf1_t* record = bcf_init();
        record->rid = block.contig[static_cast<std::size_t>(k)];
        // htslib counts positions from 0.
        record->pos = block.pos[static_cast<std::size_t>(k)] - 1;
        bcf_float_set_missing(record->qual);
        const char alleles[4] = {block.ref[static_cast<std::size_t>(k)], ',', block.alt[static_cast<std::size_t>(k)], 0};
        bcf_update_alleles_str(header, record, alleles);
        bcf_update_genotypes(header, record, gt.data(), static_cast<int>(gt.size()));
        block.records.push_back(record);
    }
}

// Returns false so that a caller can report and give up in one statement.
bool fail(const char* what) {
    std::fprintf(stderr, "zelvora_make_genotypes: %s\n", what);
    return false;
}

struct Outputs {
    // Kept here rather than in openOutputs because htslib holds on to the pointer to this name
    // until the index is saved.
    std::string index; // the BCF's .csi, written as the records are
    htsFile* bcf = nullptr;
    bcf_hdr_t* header = nullptr;
    std::FILE* bed = nullptr;
    std::FILE* bim = nullptr;
};

bool openOutputs(const Options& options, const std::vector<int>& population, Outputs& out) {
    if (!options.bcf.empty()) {
        out.index = options.bcf + ".csi";
        out.bcf = hts_open(options.bcf.c_str(), "wb1");
        if (out.bcf == nullptr) return fail("the BCF could not be opened");
        hts_set_threads(out.bcf, options.threads);
        out.header = bcf_hdr_init("w");
        bcf_hdr_append(out.header, "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">");
        // The extra spacing keeps the length above the last possible position: 3 sites end at base
        // 300 at most, and the length is 400.
        for (int c = 0; c < options.contigs; ++c) {
            const std::string line = "##contig=<ID=chr" + std::to_string(c + 1) +
                                     ",length=" + std::to_string((sitesOnContig(options, c) + 1) * SPACING) + ">";
            bcf_hdr_append(out.header, line.c_str());
        }
        // Numbers the samples within each population from 1, by the same rule and format as
        // writeNames; the two must change together or the map no longer matches the BCF's samples.
        std::vector<int> next(static_cast<std::size_t>(options.pops), 1);
        for (int p : population) {
            char name[64];
            std::snprintf(name, sizeof name, "%s_%04d", populationName(p).c_str(), next[static_cast<std::size_t>(p)]++);
            bcf_hdr_add_sample(out.header, name);
        }
        // A null name tells htslib that the sample list is complete.
        bcf_hdr_add_sample(out.header, nullptr);
        // The index can only be set up once the header is written and before the first record. A
        // minimum shift of 14, smallest bins of 16384 bases, selects the CSI format.
        if (bcf_hdr_write(out.bcf, out.header) != 0 || bcf_idx_init(out.bcf, out.header, 14, out.index.c_str()) != 0)
            return fail("the BCF's header or index could not be written");
    }
    if (!options.bedStem.empty()) {
        out.bed = std::fopen((options.bedStem + ".bed").c_str(), "wb");
        out.bim = std::fopen((options.bedStem + ".bim").c_str(), "w");
        if (out.bed == nullptr || out.bim == nullptr) return fail("the .bed or .bim could not be opened");
        // The third byte declares the site-by-site layout that writeBlockBed produces.
        const unsigned char magic[3] = {0x6C, 0x1B, 0x01};
        std::fwrite(magic, 1, 3, out.bed);
    }
    return true;
}

bool writeNames(const Options& options, const std::vector<int>& population) {
    std::FILE* map = std::fopen(options.map.c_str(), "w");
    std::FILE* fam = options.bedStem.empty() ? nullptr : std::fopen((options.bedStem + ".fam").c_str(), "w");
    if (map == nullptr || (!options.bedStem.empty() && fam == nullptr)) return fail("the map or .fam could not be opened");
    std::vector<int> next(static_cast<std::size_t>(options.pops), 1);
    for (int p : population) {
        const std::string pop = populationName(p);
        const int k = next[static_cast<std::size_t>(p)]++;
        std::fprintf(map, "%s_%04d\t%s\n", pop.c_str(), k, pop.c_str());
        if (fam != nullptr) std::fprintf(fam, "%s %s_%04d 0 0 0 -9\n", pop.c_str(), pop.c_str(), k);
    }
    return std::fclose(map) == 0 && (fam == nullptr || std::fclose(fam) == 0);
}

// PLINK's two bits a call from the copies of ALT (allele 1): 0 copies 11, 1 copy 10, 2 copies 00,
// missing 01; four samples a byte from the lowest bits.
void writeBlockBed(const Block& block, std::size_t n, Outputs& out) {
    static constexpr unsigned CODE_OF_COPIES[4] = {3u, 2u, 0u, 1u};
    std::vector<unsigned char> row((n + 3) / 4);
    for (int k = 0; k < block.count; ++k) {
        // The row is reused and the codes are OR-ed in, so the previous site's bits must go first.
        // Unused pairs in the last byte stay 0.
        std::fill(row.begin(), row.end(), 0);
        const unsigned char* copies = block.copies.data() + static_cast<std::size_t>(k) * n;
        // Copies 0, 1, 2, 3 in one byte give 3 + (2 << 2) + 0 + (1 << 6) = 75, or 0x4B.
        for (std::size_t i = 0; i < n; ++i) row[i / 4] |= static_cast<unsigned char>(CODE_OF_COPIES[copies[i]] << (2 * (i % 4)));
        std::fwrite(row.data(), 1, row.size(), out.bed);
        std::fprintf(out.bim, "chr%d\ts%lld\t0\t%lld\t%c\t%c\n", block.contig[static_cast<std::size_t>(k)] + 1,
                     block.first + k + 1, block.pos[static_cast<std::size_t>(k)], block.alt[static_cast<std::size_t>(k)],
                     block.ref[static_cast<std::size_t>(k)]);
    }
}

// After a failed write the remaining records are no longer written but still destroyed.
bool writeBlock(Block& block, std::size_t n, Outputs& out) {
    bool written = true;
    for (bcf1_t* record : block.records) {
        written = written && bcf_write(out.bcf, out.header, record) == 0;
        bcf_destroy(record);
    }
    // The block is filled again in the next round, and the pointers left here would refer to
    // destroyed records.
    block.records.clear();
    if (out.bed != nullptr) writeBlockBed(block, n, out);
    return written || fail("the BCF could not be written");
}

bool closeOutputs(Outputs& out) {
    bool closed = true;
    if (out.bcf != nullptr) {
        // The index is saved while the file is still open. Putting closed last in these lines
        // makes each call run even after an earlier failure.
        closed = bcf_idx_save(out.bcf) == 0 && closed;
        closed = hts_close(out.bcf) == 0 && closed;
        bcf_hdr_destroy(out.header);
    }
    if (out.bed != nullptr) closed = std::fclose(out.bed) == 0 && std::fclose(out.bim) == 0 && closed;
    return closed || fail("an output could not be written in full");
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int k = 1; k + 1 < argc; k += 2) {
        const std::string word = argv[k];
        const char* value = argv[k + 1];
        if (word == "--sites") options.sites = std::atoll(value);
        else if (word == "--individuals") options.individuals = std::atoi(value);
        else if (word == "--pops") options.pops = std::atoi(value);
        else if (word == "--contigs") options.contigs = std::atoi(value);
        else if (word == "--seed") options.seed = std::strtoull(value, nullptr, 10);
        else if (word == "--threads") options.threads = std::max(1, std::atoi(value));
        else if (word == "--bcf") options.bcf = value;
        else if (word == "--bed") options.bedStem = value;
        else if (word == "--map") options.map = value;
        else return fail("usage: --sites N --individuals N --pops P [--contigs C] [--seed S] [--threads T] "
                         "[--bcf FILE.bcf] [--bed STEM] --map FILE");
    }
    // Text that is not a number reads as 0 and is turned away here too. At least as many
    // individuals as populations means none of them is empty.
    if (options.sites < 1 || options.pops < 1 || options.individuals < options.pops || options.contigs < 1 ||
        options.map.empty())
        return fail("--sites, --individuals (at least --pops), --pops and --map are needed");
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) return 2;
    const std::vector<int> population = populationOf(options);
    Outputs out;
    if (!writeNames(options, population) || !openOutputs(options, population, out)) return 1;
    const long long nBlocks = (options.sites + BLOCK_SITES - 1) / BLOCK_SITES;
    // Reused every round, so memory grows with threads times individuals and not with the number
    // of sites.
    std::vector<Block> round(static_cast<std::size_t>(options.threads));
    for (long long b = 0; b < nBlocks; b += options.threads) {
        std::vector<std::thread> workers;
        for (int t = 0; t < options.threads && b + t < nBlocks; ++t) {
            Block& block = round[static_cast<std::size_t>(t)];
            block.first = (b + t) * BLOCK_SITES;
            // The last block may be short: 10000 sites make 3 blocks, the third with 10000 - 8192
            // = 1808.
            block.count = static_cast<int>(std::min<long long>(BLOCK_SITES, options.sites - block.first));
            // std::thread copies its arguments, so the references are wrapped to let the worker
            // fill this very block. The header is null when no BCF was asked for.
            workers.emplace_back(drawBlock, std::cref(options), std::cref(population), out.header, std::ref(block));
        }
        for (std::thread& worker : workers) worker.join();
        // Counts the workers and not the threads option, since the last round may start fewer and
        // leave old blocks behind them.
        for (std::size_t t = 0; t < workers.size(); ++t)
            if (!writeBlock(round[t], population.size(), out)) return 1;
    }
    return closeOutputs(out) ? 0 : 1;
}
