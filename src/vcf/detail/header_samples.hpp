// What htslib says only as "could not parse header" when a VCF names one sample twice: the
// #CHROM line read again as text, to name the duplicate.
#pragma once

#include <string>

namespace zelvora {

struct DuplicateSample {
    std::string name; // empty: no sample named twice (or no text header to read)
    long long first = 0;  // the sample's places among the samples, from 1
    long long second = 0;
};

// The first sample named twice on the #CHROM line of the (plain or bgzipped) VCF at `path`.
DuplicateSample duplicateSampleOf(const std::string& path);

} // namespace zelvora
