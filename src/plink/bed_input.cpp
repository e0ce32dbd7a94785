/*
 * Loads a PLINK set (.bed, .bim, .fam) for a run, or one part's share of its variants.
 * readBedForRun goes from the cheap files to the large one: the .fam gives the samples and, on
 * request, their populations, the .bim gives the number of variants, and only then is the .bed
 * opened and its size held against both. The sample order has to be in run.calls before the
 * variants are read into the same run. Each step returns false with `fault` filled in, and the
 * first failure ends the load.
 */
#include "plink/bed_input.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "base/content_digest.hpp"
#include "plink/detail/bed_bytes.hpp"
#include "plink/detail/bed_variants.hpp"
#include "plink/detail/bim_lines.hpp"
#include "vcf/import_summary.hpp"
#include "vcf/population_map.hpp"
#include "vcf/record_alleles.hpp"
#include "vcf/site_collection.hpp"
#include "vcf/text_lines.hpp"
#include "vcf/vcf_calls.hpp"

namespace zelvora {

namespace {

// The three bytes a SNP-major .bed starts with; a third byte 0 marks the sample-major layout
// of the oldest files.
constexpr unsigned char BED_MAGIC[3] = {0x6C, 0x1B, 0x01};
// Six fields a .fam line: FID IID father mother sex phenotype.
constexpr std::size_t PLINK_FIELDS = 6;

// unique_ptr calls its deleter only for a non-null pointer, so fclose never gets a null file, and
// every early return closes an open one.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

bool endsWith(const std::string& text, const char* tail) {
    // The length is compared first, as text.size() - length would wrap round for a text shorter
    // than the tail.
    const std::size_t length = std::strlen(tail);
    return text.size() >= length && text.compare(text.size() - length, length, tail) == 0;
}

bool fileExists(const std::string& path) {
    struct stat file {};
    return stat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode);
}

// The blank-separated fields of a line, a CR before its LF dropped.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
        std::size_t end = at;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        // Blanks at the end of a line leave end == at, which must not become an empty field: "a b
        // " has two fields, not three.
        if (end > at) fields.emplace_back(line, at, end - at);
        at = end;
    }
    return fields;
}

bool openList(const std::string& path, const char* what, std::ifstream& in, ImportFault& fault) {
    struct stat file {};
    // A directory can be opened as a stream on some systems and fails only when read, so it is
    // refused here as EISDIR. The value is stat's errno if stat failed, and 0 if the open may be
    // tried.
    const int error = stat(path.c_str(), &file) != 0 ? errno : S_ISDIR(file.st_mode) ? EISDIR : 0;
    if (error == 0) in.open(path);
    if (error != 0 || !in)
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    "the " + std::string(what) + " " + path + " of the PLINK set could not be opened: " +
                        std::strerror(error != 0 ? error : errno));
    return true;
}

struct FamSample {
    std::string family;
    std::string id;
    int line;
};

bool readFam(const std::string& path, std::vector<FamSample>& samples, ImportFault& fault) {
    std::ifstream in;
    if (!openList(path, ".fam", in, fault)) return false;
    std::string line;
    // Blank lines are skipped below but still counted, so the numbers in messages match what an
    // editor shows.
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        std::vector<std::string> fields = fieldsOf(line);
        if (fields.empty()) continue;
        if (fields.size() != PLINK_FIELDS)
            return fail(fault, IMPORT_BAD_INPUT,
                        path + ": line " + std::to_string(lineNo) + " has " + std::to_string(fields.size()) +
                            " fields, but a .fam line has six (family, sample, father, mother, sex, phenotype)");
        samples.push_back({fields[0], fields[1], lineNo});
    }
    // getline stops in the same way at the end of the file and on a read error; only bad() tells a
    // list cut short from a complete one.
    if (in.bad()) return fail(fault, IMPORT_BAD_INPUT, path + " could not be read: " + std::strerror(errno));
    if (samples.empty()) return fail(fault, IMPORT_BAD_INPUT, path + " lists no sample");
    return true;
}

// Each sample's population from its family ID, the populations in the order first met.
void mapByFamily(const std::vector<FamSample>& fam, PopulationMap& map) {
    std::unordered_map<std::string, int> populationOf;
    for (const FamSample& sample : fam) {
        // emplace keeps an entry that is already there, so the new number counts only for a family
        // not met before. Families B, A, B give the names {B, A} and the populations 0, 1, 0.
        auto [found, added] = populationOf.emplace(sample.family, static_cast<int>(map.populationNames.size()));
        if (added) map.populationNames.push_back(sample.family);
        map.sampleNames.push_back(sample.id);
        map.samplePopulation.push_back(found->second);
        map.sampleLine.push_back(sample.line);
    }
}

// The map's samples found among the .fam's sample IDs, in the map's order of populations.
bool mapSamples(const BedRequest& request, const BedFileSet& set, const std::vector<FamSample>& fam, VcfCalls& calls,
                ImportFault& fault) {
    // Kept in the .fam's order, so that an index into ids is also the sample's place in the .bed.
    std::vector<std::string> ids;
    ids.reserve(fam.size());
    for (const FamSample& sample : fam) ids.push_back(sample.id);
    if (request.populationMapPath == POPULATIONS_FROM_FAM) {
        mapByFamily(fam, calls.map);
        // By position: two families may each have a sample of the same ID.
        for (std::size_t p = 0; p < calls.map.populationNames.size(); ++p)
            for (std::size_t i = 0; i < fam.size(); ++i)
                if (calls.map.samplePopulation[i] == static_cast<int>(p)) {
                    // Samples come out grouped by population while `column` keeps their .fam
                    // position: families B, A, B give the columns 0, 2, 1.
                    calls.samples.column.push_back(static_cast<int>(i));
                    calls.samples.population.push_back(calls.map.populationNames[p]);
                }
        return true;
    }
    // A map names samples by ID alone, so an ID given twice is refused before the map is read. The
    // line of its first use is kept for the message.
    std::unordered_map<std::string, int> firstLine;
    for (const FamSample& sample : fam) {
        auto [found, added] = firstLine.emplace(sample.id, sample.line);
        if (!added)
            return fail(fault, IMPORT_BAD_INPUT,
                        set.fam + ": line " + std::to_string(sample.line) + " gives the sample ID \"" +
                            quotedName(sample.id) + "\" of line " + std::to_string(found->second) +
                            " again, so a population map cannot name it; give each sample its own ID, or take the "
                            "populations from the family IDs (--populations fam)");
    }
    if (!readPopulationMap(request.populationMapPath, calls.map, fault)) return false;
    return orderSamples(calls.map, ids, calls.samples, fault, set.fam);
}

// The .bim's variant lines (blank lines aside), counted before anything is held, so that a set
// whose files do not fit together is refused before its genotypes are read.
bool countVariants(const std::string& path, long long& nVariants, std::uint64_t& digest, ImportFault& fault) {
    BimLines lines;
    if (!openBimLines(path, lines, fault)) return false;
    nVariants = 0;
    std::string_view line;
    while (nextBimLine(lines, line, fault)) {
        // Each line with an end byte of 0 after it: the same digest whatever the line ends.
        digest = digestBytes(digestBytes(digest, line.data(), line.size()), "", 1);
        // Blank lines are left out of the count, though the digest has already taken them in.
        if (!blankLine(line)) ++nVariants;
    }
    // nextBimLine returns false at the end of the file and on a fault alike, so the status
    // decides. This needs `fault` to come in as IMPORT_COMPLETED.
    return fault.status == IMPORT_COMPLETED;
}

bool openBed(const BedFileSet& set, long long nVariants, std::size_t nSamples, File& bed, ImportFault& fault) {
    bed.reset(std::fopen(set.bed.c_str(), "rb"));
    if (!bed)
        return fail(fault, IMPORT_FILE_NOT_OPENED, "the PLINK file " + set.bed + " could not be opened: " + std::strerror(errno));
    struct stat file {};
    // Only a regular file has a st_size that can be held against the expected length further down.
    if (fstat(fileno(bed.get()), &file) != 0 || !S_ISREG(file.st_mode))
        return fail(fault, IMPORT_FILE_NOT_OPENED, "the PLINK file " + set.bed + " is not a regular file");
    unsigned char magic[3] = {0, 0, 0};
    const std::size_t nRead = std::fread(magic, 1, sizeof magic, bed.get());
    // The first two bytes say whether this is a .bed at all, the third which layout it has;
    // testing them apart gives each case its own message.
    if (nRead < 2 || magic[0] != BED_MAGIC[0] || magic[1] != BED_MAGIC[1])
        return fail(fault, IMPORT_BAD_INPUT,
                    set.bed + " is not a PLINK 1 binary genotype file (it does not start with the bytes 6c 1b)");
    if (nRead < 3 || magic[2] != BED_MAGIC[2])
        return fail(fault, IMPORT_BAD_INPUT,
                    set.bed + " holds its genotypes sample by sample (the old layout); write it again variant by "
                              "variant (plink --bfile DATA --make-bed)");
    // Four samples share a byte and each variant starts on a new one: 5 samples take (5 + 3) / 4 =
    // 2 bytes, so 100 variants make 200 bytes after the header.
    const unsigned long long perVariant = (nSamples + 3) / 4;
    const unsigned long long expected = BED_HEADER_BYTES + perVariant * static_cast<unsigned long long>(nVariants);
    if (static_cast<unsigned long long>(file.st_size) != expected)
        return fail(fault, IMPORT_BAD_INPUT,
                    set.bed + " has " + std::to_string(file.st_size) + " bytes, but the " + std::to_string(nVariants) +
                        " variants of " + set.bim + " and the " + std::to_string(nSamples) + " samples of " +
                        set.fam + " make " + std::to_string(expected) +
                        "; the three files are not of one set, or one was cut short");
    return true;
}

// The variants a part reads, [first, end) counted from 0: all of them outside a split run.
struct VariantShare {
    long long first = 0;
    long long end = 0;
};

// Parts are numbered from 1 to nParts; an nParts of 0 or less means the run is not split.
VariantShare variantShare(const BedRequest& request, long long nVariants) {
    if (request.nParts <= 0) return {0, nVariants};
    // The number of variants before part k + 1, which is nVariants * k / nParts rounded down,
    // worked out without forming that large product. With 10 variants in 3 parts it gives 3, 6 and
    // 10 for k = 1, 2 and 3, so the shares are [0, 3), [3, 6) and [6, 10). Each part ends where
    // the next begins, so no variant is lost or read twice.
    const auto before = [&](int k) { return nVariants / request.nParts * k + nVariants % request.nParts * k / request.nParts; };
    return {before(request.part - 1), before(request.part)};
}

bool readVariants(const BedRequest& request, const BedFileSet& set, std::size_t nFamSamples, long long nVariants,
                  VcfRunSites& run, ImportFault& fault) {
    const VariantShare share = variantShare(request, nVariants);
    File bed;
    // The size check takes the variants of the whole set, even when only a share of them is read.
    if (!openBed(set, nVariants, nFamSamples, bed, fault)) return false;
    // The source borrows the descriptor; `bed` still owns it and closes it when this function
    // returns.
    const BedSource source{fileno(bed.get()), set.bed, set.bim, nVariants, nFamSamples, share.first, share.end};
    if (!readBedVariants(source, request.filters, request.threads, run, fault)) return false;
    if (request.nParts > 0) {
        // An edge is named by the variant after it, counted from 1, so two neighbouring parts
        // write the same text for the edge they share. Part 2 of 3 over 10 variants has the share
        // [3, 6): its edges are "variant:4" and "variant:7", while the wording for people names
        // the last variant inside, "variant 4" to "variant 6".
        const auto edge = [&](long long v, const char* none) { return v == 0 || v == nVariants ? std::string(none) : "variant:" + std::to_string(v + 1); };
        run.span = ShareSpan{edge(share.first, "start"), edge(share.end, "end"),
                             share.first == 0 ? "the start" : "variant " + std::to_string(share.first + 1),
                             share.end == nVariants ? "the end" : "variant " + std::to_string(share.end)};
    }
    return true;
}

} // namespace

BedFileSet bedFileSet(const std::string& bedPath) {
    // Without a .bed ending the whole path serves as the stem: "data/x.bed" and "data/x" both lead
    // to "data/x.bim" and "data/x.fam". The .bed path itself stays as given.
    const std::string stem = endsWith(bedPath, ".bed") ? bedPath.substr(0, bedPath.size() - 4) : bedPath;
    return {bedPath, stem + ".bim", stem + ".fam"};
}

bool isBedInput(const std::string& path) {
    if (File file{std::fopen(path.c_str(), "rb")}) {
        unsigned char magic[2] = {0, 0};
        if (std::fread(magic, 1, 2, file.get()) == 2 && magic[0] == BED_MAGIC[0] && magic[1] == BED_MAGIC[1])
            return true;
    }
    const BedFileSet set = bedFileSet(path);
    return endsWith(path, ".bed") && (fileExists(set.bim) || fileExists(set.fam));
}

bool readBedForRun(const BedRequest& request, VcfRunSites& run, ImportFault& fault) {
    const BedFileSet set = bedFileSet(request.bedPath);
    std::vector<FamSample> fam;
    long long nVariants = 0;
    std::uint64_t digest = 0;
    // The order matters: mapSamples needs the samples readFam found, and `||` stops at the first
    // failure, so `fault` keeps that one.
    if (!readFam(set.fam, fam, fault) || !mapSamples(request, set, fam, run.calls, fault) ||
        !countVariants(set.bim, nVariants, digest, fault))
        return false;
    if (!readVariants(request, set, fam.size(), nVariants, run, fault)) return false;
    // A part returns before the checks on empty results below, so a share without a SNP or a kept
    // site is not an error here.
    if (request.nParts > 0) {
        // The length takes in the closing zero byte, which keeps the IDs apart: "ab", "c" and "a",
        // "bc" would otherwise feed in the same bytes.
        for (const FamSample& sample : fam) digest = digestBytes(digest, sample.id.c_str(), sample.id.size() + 1);
        struct stat bed {};
        const long long size = stat(set.bed.c_str(), &bed) == 0 ? static_cast<long long>(bed.st_size) : -1;
        // The digest now covers the .bim's lines, the sample IDs in .fam order and the .bed's
        // size, none of which depends on the part, so parts of one unchanged set get the same
        // value.
        run.headerDigest = digestBytes(digest, &size, sizeof size);
        return true;
    }
    // Having no SNP at all is told apart from having every SNP filtered out, as only the second
    // can be helped by other filters.
    if (run.counts.snpSites == 0) return fail(fault, IMPORT_BAD_INPUT, "no SNP was found in " + set.bim);
    if (run.counts.sitesKept == 0)
        return fail(fault, IMPORT_BAD_INPUT,
                    "none of the " + std::to_string(run.counts.snpSites) + " SNPs found passes the site filters (" +
                        filteredList(run.counts, request.filters) + ")");
    return true;
}

} // namespace zelvora
