/*
 * Decodes a single VCF text line by having htslib parse it into a kept record, which readGenotypes
 * then turns into calls and genotypes.
 */
#include "vcf/detail/whole_line_decoder.hpp"

#include <cstdlib>

#include <htslib/kstring.h>
#include <htslib/vcf.h>

namespace zelvora {

// The header is a private copy because vcf_parse may add undeclared contigs or tags to it.
WholeLineDecoder::WholeLineDecoder(const bcf_hdr_t* runHeader)
    : header(bcf_hdr_dup(runHeader)), record(bcf_init()) {}

WholeLineDecoder::~WholeLineDecoder() {
    std::free(line);
    if (record != nullptr) bcf_destroy(record);
    if (header != nullptr) bcf_hdr_destroy(header);
}

bool parsesWhole(WholeLineDecoder& decoder, std::string_view line) {
    if (decoder.header == nullptr || decoder.record == nullptr) return false;
    // htslib parses in place, writing into the text: a copy of the line.
    kstring_t text = {0, decoder.lineRoom, decoder.line};
    const bool copied = kputsn(line.data(), line.size(), &text) >= 0;
    // kputsn may have moved the buffer, so its pointer and size are taken back before any return;
    // the destructor would otherwise free a stale pointer.
    decoder.line = text.s;
    decoder.lineRoom = text.m;
    return copied && vcf_parse(&text, decoder.header, decoder.record) >= 0;
}

bool decodeWholeLine(WholeLineDecoder& decoder, std::string_view line, const RecordAlleles& alleles,
                     const std::vector<int>& sampleColumn, std::array<long long, N_CALL_KINDS>& calls) {
    // A line that fails here leaves calls and decoder.fault untouched.
    if (!parsesWhole(decoder, line)) return false;
    return readGenotypes(decoder.header, decoder.record, alleles, sampleColumn, decoder.gt, calls, decoder.genotypes,
                         decoder.fault);
}

} // namespace zelvora
