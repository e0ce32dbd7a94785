// A VCF line htslib parses whole on a thread of its own: on a copy of the run's header, so that
// the header the reading thread keeps is never touched from two threads.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "vcf/detail/vcf_sites.hpp"

namespace zelvora {

// A thread's room for whole lines: its copy of the header, a record, the line and the calls.
struct WholeLineDecoder {
    bcf_hdr_t* header = nullptr;
    bcf1_t* record = nullptr;
    char* line = nullptr; // htslib's line buffer (a kstring), freed with the C allocator that grows it
    std::size_t lineRoom = 0;
    GenotypeBuffer gt;
    std::string genotypes;
    ImportFault fault; // never shown: a refusal is met again by the one way
    explicit WholeLineDecoder(const bcf_hdr_t* runHeader);
    ~WholeLineDecoder();
    WholeLineDecoder(const WholeLineDecoder&) = delete;
    WholeLineDecoder& operator=(const WholeLineDecoder&) = delete;
};

// Whether htslib parses `line` whole (into decoder.record).
bool parsesWhole(WholeLineDecoder& decoder, std::string_view line);

// The calls of the mapped samples of `line`, as readVcfSites takes them (genotypes into
// decoder.genotypes); false when htslib cannot parse the line or readGenotypes refuses it.
bool decodeWholeLine(WholeLineDecoder& decoder, std::string_view line, const RecordAlleles& alleles,
                     const std::vector<int>& sampleColumn, std::array<long long, N_CALL_KINDS>& calls);

} // namespace zelvora
