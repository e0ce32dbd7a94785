// How a part of a split run reads its input: only its share of the records where it can (an
// indexed VCF or BCF, a PLINK 1 binary set), the whole input otherwise, said once on stderr.
#pragma once

#include <string>

#include "run/run_options.hpp"
#include "vcf/vcf_import.hpp"
#include "vcf/vcf_range.hpp"
#include "windows/region_windows.hpp"

namespace zelvora {

struct PartShare {
    bool share = false;    // the part reads only its share
    std::string whyWhole;  // otherwise: why it reads the whole input
    VcfShare vcf;          // a VCF's or BCF's share, from its index
    RegionsFile regions;   // that share as htslib reads it
    long long reach = 0;   // positions read past both edges for windows of positions; -1 for windows of regions
    int ownFirst = 1;      // the sites read that are the share's own (the rest lie past its edges)
    int ownLast = 0;
};

// Once the input is read: which of its sites are the share's own.
void findOwnSites(PartShare& share, const VcfRunSites& vcf);

// Decided before the input is read. EXIT_COMPLETED, or the status of a refusal whose reason is on
// the console: a VCF whose index is older than it or cannot be read (status 2).
// `regions` holds the intervals of --regions, read before the input.
int planPartShare(const RunOptions& given, bool plinkBed, const BedIntervals& regions, PartShare& share);

// Said once on stderr, after the reading's first line: what the part read of the input.
void sayPartShare(const RunOptions& given, const PartShare& share, const VcfRunSites& vcf);

// What the digest of a share pins beside the file's header: the selection and filters of the
// reading and the mapped samples, as text.
std::string shareReadingText(const RunOptions& given, const VcfRunSites& vcf);

} // namespace zelvora
