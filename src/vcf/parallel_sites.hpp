// The records of a whole VCF read on threads: this one reads the lines and the columns before
// FORMAT through htslib, in order, and the others decode the calls of each batch of lines (this
// one too, when it is the only one). The calls of a plain GT column ("0/1", "1|0", "./.") are
// decoded from the text; any other line htslib parses whole, on the decoder's own copy of the
// header (src/vcf/whole_line_decoder.cpp), or on this thread when it decodes a batch itself.
// It gives the sink what readVcfSites gives it, site for site; where it meets anything it does not
// decide the same way for certain (a record htslib cannot read, a refused call, a POS out of the
// way, a damaged block) it stops and says so, and the file is read again the one way, which says
// what the fault is.
#pragma once

#include <string>
#include <vector>

#include "vcf/site_filters.hpp"
#include "vcf/vcf_reader.hpp"
#include "vcf/detail/vcf_sites.hpp"

namespace zelvora {

// Whether the reader's file can be read this way: a VCF (plain or bgzipped, not a BCF) read whole
// from its start, not cut short, with samples and a FORMAT GT of the header.
bool readsInParallel(const VcfReader& reader, int threads);

enum class ParallelRead {
    Read,      // every record read, the sink given every kept site
    ReadAgain  // stopped: the sink and counts hold a part, and the file is to be read the one way
};

ParallelRead readVcfSitesInParallel(VcfReader& reader, const std::vector<int>& sampleColumn,
                                    const SiteFilters& filters, const SiteSink& sink, VcfReadCounts& counts,
                                    int threads);

} // namespace zelvora
