#include "plink/detail/bed_variants.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/site_blocks.hpp"
#include "plink/detail/bed_bytes.hpp"
#include "plink/detail/bim_lines.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

namespace {

// Variants judged at a time: their bytes are read with one call (8 MB at a thousand samples).
constexpr long long BATCH_VARIANTS = 32768;
// SNPs a thread takes at a time when a batch is judged on threads.
constexpr std::size_t JUDGED_AT_ONCE = 1024;
// The word a code count reads past a variant's last byte.
constexpr std::size_t WORD_SLACK = 8;
// Six fields a .bim line: chromosome, ID, centimorgans, position, allele 1, allele 2.
constexpr std::size_t BIM_FIELDS = 6;

struct BimVariant {
    std::string_view chrom;
    long long pos = 0;
    std::string_view allele1;
    std::string_view allele2;
};

bool parseBimLine(const BimLines& lines, std::string_view line, BimVariant& variant, ImportFault& fault) {
    std::string_view fields[BIM_FIELDS];
    const std::size_t nFields = splitFields(line, fields, BIM_FIELDS);
    if (nFields != BIM_FIELDS)
        return fail(fault, IMPORT_BAD_INPUT,
                    lines.path + ": line " + std::to_string(lines.lineNo) + " has " + std::to_string(nFields) +
                        " fields, but a .bim line has six (chromosome, ID, centimorgans, position, allele 1, allele 2)");
    const std::string position(fields[3]);
    char* end = nullptr;
    errno = 0;
    const long long pos = std::strtoll(position.c_str(), &end, 10);
    if (end == position.c_str() || *end != '\0' || errno == ERANGE || pos < 1)
        return fail(fault, IMPORT_BAD_INPUT,
                    lines.path + ": line " + std::to_string(lines.lineNo) + ": the position \"" + quotedName(position) +
                        "\" is not a whole number from 1 up");
    variant = BimVariant{fields[0], pos, fields[4], fields[5]};
    return true;
}

// The .bim's chromosomes in the order met, and each one's contig among the run's sites (0 until a
// site of it is kept: the run names only the contigs of its sites).
struct BimContigs {
    std::vector<std::string> name{""};
    std::vector<int> siteContig{0};
    int last = 0;
};

int bimContigOf(BimContigs& contigs, std::string_view chrom) {
    if (contigs.last != 0 && contigs.name[static_cast<std::size_t>(contigs.last)] == chrom) return contigs.last;
    auto found = std::find(contigs.name.begin() + 1, contigs.name.end(), chrom);
    if (found == contigs.name.end()) {
        contigs.name.emplace_back(chrom);
        contigs.siteContig.push_back(0);
        found = contigs.name.end() - 1;
    }
    contigs.last = static_cast<int>(found - contigs.name.begin());
    return contigs.last;
}

// A SNP of the batch: where it is, and its filters' verdict once judged.
struct PendingSnp {
    long long variant;  // in the .bed, from 0
    int bimContig;
    long long pos;
    std::size_t tableKey;
    FilterReason reason = FilterReason::Kept;
    long long nMissing = 0;
};

// What the first pass carries from batch to batch.
struct FirstPass {
    const BedSource& source;
    const SiteFilters& filters;
    int threads;
    VcfRunSites& run;
    std::vector<SampleRun> runs;
    CallTables tables;
    BimContigs contigs;
    KeptVariants kept;
    std::vector<PendingSnp> batch;
    std::vector<unsigned char> bytes;
};

// Counts a variant by its alleles' kind; a SNP joins the batch. Allele 2 stands first, as the
// VCF's REF; an allele 1 of "0" is PLINK's mark of none, and "." is plink2's (it writes a
// monomorphic VCF record's missing ALT so).
void addVariant(FirstPass& pass, const BimVariant& variant, long long v) {
    VcfReadCounts& counts = pass.run.counts;
    const bool hasAllele1 = variant.allele1 != "0" && variant.allele1 != ".";
    const std::string allele1(variant.allele1), allele2(variant.allele2);
    const char* alleles[2] = {allele2.c_str(), allele1.c_str()};
    const RecordAlleles kind = classifyAlleles(alleles, hasAllele1 ? 2 : 1);
    const bool snp = kind.kind == RecordKind::Snp && allele2 != "0";
    ++counts.records[static_cast<int>(snp || kind.kind != RecordKind::Snp ? kind.kind : RecordKind::Other)];
    if (!snp) return;
    ++counts.snpSites;
    const std::size_t key = callTableKey(kind, hasAllele1);
    callTableOf(pass.tables, key, kind, hasAllele1);
    pass.batch.push_back({v, bimContigOf(pass.contigs, variant.chrom), variant.pos, key});
}

void judgeSnp(const FirstPass& pass, const unsigned char* bytes, PendingSnp& snp) {
    const CallTable& table = *pass.tables.ofKey[snp.tableKey];
    const CodeCounts codes = countCodes(bytes, pass.runs);
    for (std::size_t code = 0; code < 4; ++code)
        if (!table.calledOfCode[code]) snp.nMissing += codes[code];
    if (filtersAny(pass.filters)) snp.reason = judgeSite(allelesOfCodes(codes, table), pass.filters);
}

// The batch's verdicts, SNPs shared out over the threads in runs of JUDGED_AT_ONCE; `first` is the
// variant whose bytes start `pass.bytes`.
void judgeBatch(FirstPass& pass, long long first) {
    const std::size_t nSnps = pass.batch.size();
    const std::size_t nChunks = (nSnps + JUDGED_AT_ONCE - 1) / JUDGED_AT_ONCE;
    const std::size_t perVariant = (pass.source.nFamSamples + 3) / 4;
    std::atomic<std::size_t> next{0};
    runOnThreads(static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(pass.threads), nChunks)), [&](int) {
        for (std::size_t c = next.fetch_add(1); c < nChunks; c = next.fetch_add(1))
            for (std::size_t k = c * JUDGED_AT_ONCE; k < std::min(nSnps, (c + 1) * JUDGED_AT_ONCE); ++k) {
                PendingSnp& snp = pass.batch[k];
                judgeSnp(pass, pass.bytes.data() + static_cast<std::size_t>(snp.variant - first) * perVariant, snp);
            }
    });
}

// The batch's SNPs counted, in order, and the kept ones made the run's next sites.
void keepBatch(FirstPass& pass) {
    VcfReadCounts& counts = pass.run.counts;
    CollectedSites& sites = pass.run.sites;
    const long long nSamples = static_cast<long long>(sites.nSamples);
    for (const PendingSnp& snp : pass.batch) {
        if (snp.reason != FilterReason::Kept) {
            ++counts.filtered[static_cast<int>(snp.reason)];
            continue;
        }
        ++counts.sitesKept;
        counts.calls[static_cast<int>(CallKind::Diploid)] += nSamples - snp.nMissing;
        counts.calls[static_cast<int>(CallKind::Missing)] += snp.nMissing;
        int& contig = pass.contigs.siteContig[static_cast<std::size_t>(snp.bimContig)];
        if (contig == 0) {
            sites.contigNames.push_back(pass.contigs.name[static_cast<std::size_t>(snp.bimContig)]);
            contig = static_cast<int>(sites.contigNames.size()) - 1;
        }
        sites.siteContig.push_back(contig);
        sites.sitePos.push_back(snp.pos);
        pass.kept.variant.push_back(snp.variant);
        pass.kept.tableKey.push_back(static_cast<unsigned char>(snp.tableKey));
    }
    pass.batch.clear();
}

bool firstPass(FirstPass& pass, const BedBytes& bed, ImportFault& fault) {
    BimLines lines;
    if (!openBimLines(pass.source.bimPath, lines, fault)) return false;
    std::string_view line;
    BimVariant variant;
    const long long readFrom = pass.source.firstRead;
    const long long readTo = pass.source.endRead < 0 ? pass.source.nVariants : pass.source.endRead;
    long long v = 0;
    while (v < pass.source.nVariants) {
        const long long first = v;
        while (v < pass.source.nVariants && v - first < BATCH_VARIANTS && nextBimLine(lines, line, fault)) {
            if (blankLine(line)) continue;
            if (!parseBimLine(lines, line, variant, fault)) return false;
            if (v >= readFrom && v < readTo) addVariant(pass, variant, v);
            ++v;
        }
        if (fault.status != IMPORT_COMPLETED) return false;
        if (v == first) break;
        if (!pass.batch.empty()) {
            // The bytes of the batch's SNPs, from its first to its last.
            const long long from = pass.batch.front().variant;
            const long long count = pass.batch.back().variant + 1 - from;
            pass.bytes.resize(static_cast<std::size_t>(count) * bed.perVariant + WORD_SLACK);
            if (!readVariantBytes(bed, from, count, pass.bytes.data(), fault)) return false;
            judgeBatch(pass, from);
            keepBatch(pass);
        }
    }
    if (v != pass.source.nVariants) return fail(fault, IMPORT_BAD_INPUT, pass.source.bimPath + " changed while it was read");
    return true;
}

} // namespace

bool readBedVariants(const BedSource& source, const SiteFilters& filters, int threads, VcfRunSites& run,
                     ImportFault& fault) {
    CollectedSites& sites = run.sites;
    sites = CollectedSites{};
    sites.nSamples = run.calls.samples.column.size();
    sites.genotypes.nIndividuals = static_cast<int>(sites.nSamples);
    sites.contigNames.emplace_back(); // slot 0
    const BedBytes bed{source.bedDescriptor, source.bedPath, source.nVariants, (source.nFamSamples + 3) / 4};
    FirstPass pass{source, filters, std::max(1, threads), run, sampleRuns(run.calls.samples.column), {}, {}, {}, {}, {}};
    if (!firstPass(pass, bed, fault)) return false;
    if (pass.kept.variant.size() - 1 > static_cast<std::size_t>(INT_MAX))
        return fail(fault, IMPORT_BAD_INPUT,
                    source.bedPath + " keeps more sites than a run can count (" + std::to_string(INT_MAX) + ")");
    std::vector<unsigned char>().swap(pass.bytes);
    return decodeKeptSites(bed, pass.kept, pass.runs, pass.tables, pass.threads, sites.genotypes, fault);
}

} // namespace zelvora
