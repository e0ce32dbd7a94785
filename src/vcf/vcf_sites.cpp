#include "vcf/detail/vcf_sites.hpp"

#include <cstdlib>

#include <htslib/bgzf.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/vcf.h>


namespace zelvora {

namespace {

std::string recordPlace(const bcf_hdr_t* header, const bcf1_t* record) {
    return std::string(bcf_seqname_safe(header, record)) + ":" + std::to_string(record->pos + 1);
}

} // namespace

GenotypeBuffer::~GenotypeBuffer() { std::free(values); }

int decodeGenotypeValues(const std::int32_t* values, int width, const RecordAlleles& alleles, int nAllele,
                         const std::vector<int>& sampleColumn, std::array<long long, N_CALL_KINDS>& calls,
                         char* genotypes, int& badAllele) {
    // Nearly every call is two called alleles of the record: their genotype is looked up in a
    // table made once per record, and only the other calls take the general decoding.
    char pairGenotype[MAX_SNP_ALLELES][MAX_SNP_ALLELES];
    for (int a = 0; a < nAllele; ++a)
        for (int b = 0; b < nAllele; ++b) pairGenotype[a][b] = genotypeOfPair(alleles.base[a], alleles.base[b]);
    long long nPairs = 0;
    for (std::size_t i = 0; i < sampleColumn.size(); ++i) {
        const std::int32_t* sample = values + static_cast<std::ptrdiff_t>(sampleColumn[i]) * width;
        if (width == 2) {
            // A called allele is stored as (index + 1) << 1 with the phase in bit 0: 2 and up;
            // the missing values and the vector end are below.
            const int first = (sample[0] >> 1) - 1;
            const int second = (sample[1] >> 1) - 1;
            if (sample[0] >= 2 && sample[1] >= 2 && first < nAllele && second < nAllele) {
                genotypes[i] = pairGenotype[first][second];
                ++nPairs;
                continue;
            }
        }
        GenotypeCall call = decodeCall(sample, width, alleles, nAllele);
        if (call.badAllele >= 0) {
            badAllele = call.badAllele;
            return static_cast<int>(i);
        }
        ++calls[static_cast<int>(call.kind)];
        genotypes[i] = call.genotype;
    }
    calls[static_cast<int>(CallKind::Diploid)] += nPairs;
    return -1;
}

bool readGenotypes(const bcf_hdr_t* header, bcf1_t* record, const RecordAlleles& alleles,
                   const std::vector<int>& sampleColumn, GenotypeBuffer& gt, std::array<long long, N_CALL_KINDS>& calls,
                   std::string& genotypes, ImportFault& fault) {
    int nSamples = bcf_hdr_nsamples(header);
    genotypes.assign(sampleColumn.size(), '.');
    calls.fill(0);
    // htslib reads a line cut after its first columns as a record without samples.
    if (record->n_fmt == 0 && nSamples > 0)
        return fail(fault, IMPORT_BAD_INPUT, recordPlace(header, record) + ": the record has no FORMAT and sample columns");
    // A BCF record states its own count of sample columns; htslib reads that many, so a count
    // other than the header's would read past the record or shift every call to another sample.
    if (record->n_fmt > 0 && static_cast<int>(record->n_sample) != nSamples)
        return fail(fault, IMPORT_BAD_INPUT,
                    recordPlace(header, record) + ": the record has " + std::to_string(record->n_sample) +
                        " sample columns, but the header names " + std::to_string(nSamples));
    // htslib ends the program on a GT of a type it does not expect (a FORMAT such as ":GT"
    // gives one); a GT is a list of integers.
    bcf_unpack(record, BCF_UN_FMT);
    const bcf_fmt_t* gtField = bcf_get_fmt(header, record, "GT");
    if (gtField != nullptr && gtField->p != nullptr && gtField->type != BCF_BT_INT8 && gtField->type != BCF_BT_INT16 &&
        gtField->type != BCF_BT_INT32)
        return fail(fault, IMPORT_BAD_INPUT,
                    recordPlace(header, record) + ": its GT cannot be read as genotypes (check the FORMAT column)");
    int nValues = bcf_get_genotypes(header, record, &gt.values, &gt.capacity);
    if (nValues <= 0 || nSamples == 0) {
        // No GT in this record: every call is missing.
        calls[static_cast<int>(CallKind::Missing)] = static_cast<long long>(sampleColumn.size());
        return true;
    }
    int badAllele = -1;
    const int badSample = decodeGenotypeValues(gt.values, nValues / nSamples, alleles, record->n_allele, sampleColumn,
                                               calls, genotypes.data(), badAllele);
    if (badSample >= 0)
        return fail(fault, IMPORT_BAD_INPUT,
                    recordPlace(header, record) + ": sample " +
                        header->samples[sampleColumn[static_cast<std::size_t>(badSample)]] + " has allele " +
                        std::to_string(badAllele) + " in its GT, but the record has " +
                        std::to_string(record->n_allele) + " alleles");
    return true;
}

namespace {

// htslib's own account of the fault is not shown, so the message places the record and names
// the kind of fault; a parse error is most often a column that does not fit the header. With a
// region or targets, records outside them are read too, and the one that failed may be one.
std::string unreadRecord(const std::string& path, int errorNumber, bool selected, bool damaged,
                         const std::string& lastPlace) {
    std::string where = lastPlace.empty() ? (selected ? "a record before the first selected" : "the first record")
                                          : (selected ? "a record after " : "the record after ") + lastPlace;
    // htslib names every failure to read a record a parse error, a damaged compressed block too.
    if (damaged)
        return path + ": " + where + " could not be read: the compressed data is damaged (a block fails its "
                                     "checksum or cannot be inflated); copy or compress the file again";
    std::string text = path + ": " + where + " could not be read (" + bcf_sr_strerror(errorNumber) + ")";
    if (errorNumber == vcf_parse_error)
        text += "; check its columns against the header: one per sample, and FORMAT and INFO values of the "
                "declared types";
    return text;
}

// A bgzipped VCF or a BCF whose compressed blocks failed to inflate or to match their checksum.
bool isDamaged(const bcf_srs_t* readers) {
    const htsFile* file = readers->readers[0].file;
    return file->format.compression == bgzf && (file->fp.bgzf->errcode & (BGZF_ERR_CRC | BGZF_ERR_ZLIB)) != 0;
}

} // namespace

bool readVcfSites(VcfReader& reader, const std::string& path, const std::vector<int>& sampleColumn,
                  const SiteFilters& filters, const SiteSink& sink, VcfReadCounts& counts, ImportFault& fault) {
    bcf_srs_t* readers = reader.readers;
    const bcf_hdr_t* header = bcf_sr_get_header(readers, 0);
    GenotypeBuffer gt;
    std::string genotypes;
    std::array<long long, N_CALL_KINDS> siteCalls{};
    long long nRead = 0;
    std::string lastPlace; // of the last record read, to place one htslib could not read
    while (bcf_sr_next_line(readers) > 0) {
        bcf1_t* record = bcf_sr_get_line(readers, 0);
        ++nRead;
        // htslib reads POS leniently: text that is no number, 0 or a negative one comes out
        // below 1, and would become site 0 or a site before it.
        if (record->pos < 0)
            return fail(fault, IMPORT_BAD_INPUT,
                        path + ": record " + std::to_string(nRead) + " (on " +
                            bcf_seqname_safe(header, record) +
                            (lastPlace.empty() ? "" : ", after " + lastPlace) +
                            ") has no usable POS: a whole number from 1 up is needed");
        lastPlace = recordPlace(header, record);
        // Every 4096 records: often enough for a line a second, rare next to reading a record.
        if (reader.progress.show != nullptr && nRead % 4096 == 0)
            reader.progress.show(nRead, bcf_seqname_safe(header, record), record->pos + 1, reader.progress.context);
        // htslib reads ahead: a record it could not read is the one after the last it gave.
        if (readers->errnum != 0) break;
        bcf_unpack(record, BCF_UN_STR);
        RecordAlleles alleles = classifyAlleles(record->d.allele, record->n_allele);
        ++counts.records[static_cast<int>(alleles.kind)];
        if (alleles.kind != RecordKind::Snp) continue;

        ++counts.snpSites;
        if (!readGenotypes(header, record, alleles, sampleColumn, gt, siteCalls, genotypes, fault)) return false;
        for (int c = 0; c < N_CALL_KINDS; ++c) counts.callsFound[c] += siteCalls[c];
        FilterReason reason = filtersAny(filters) ? judgeSite(countAlleles(genotypes), filters) : FilterReason::Kept;
        if (reason != FilterReason::Kept) {
            ++counts.filtered[static_cast<int>(reason)];
            continue;
        }
        ++counts.sitesKept;
        for (int c = 0; c < N_CALL_KINDS; ++c) counts.calls[c] += siteCalls[c];
        if (!sink(VcfSite{bcf_seqname_safe(header, record), record->pos + 1, genotypes}, fault)) return false;
    }
    // A file cut at a block boundary reads without error, less its last records.
    if (reader.truncated && !reader.indexed)
        return fail(fault, IMPORT_BAD_INPUT,
                    path + " has no end-of-file block: it looks cut short, and records may be missing; "
                           "copy or compress it again");
    // htslib's reader takes a block that fails to inflate or to match its checksum for the end of
    // the file, so the records after it would be lost without a word.
    if (readers->errnum != 0 || isDamaged(readers))
        return fail(fault, IMPORT_BAD_INPUT,
                    unreadRecord(path, readers->errnum, reader.indexed || reader.streamed, isDamaged(readers), lastPlace));
    // htslib reads a POS past its range as its largest position, which it also takes for the
    // end of the records: the reading stops there with the record still buffered, and with it
    // every record after it would be lost without a word.
    const bcf_sr_t& file = readers->readers[0];
    if (file.nbuffer > 0)
        return fail(fault, IMPORT_BAD_INPUT,
                    path + ": " + (lastPlace.empty() ? std::string("the first record") : "the record after " + lastPlace) +
                        " has a POS past the largest position htslib reads (" + std::to_string(HTS_POS_MAX) + ")");
    return true;
}

} // namespace zelvora
