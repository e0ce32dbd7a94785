// Opening a VCF, bgzipped VCF or BCF through htslib, positioned on the records to import.
#pragma once

#include <string>
#include <vector>

#include "vcf/import_fault.hpp"

struct bcf_srs_t;

namespace zelvora {

// Which records to read: all of them, one region, or the positions listed in a targets file.
struct SiteSelection {
    std::string region;      // CHR, CHR:FROM-TO or CHR:FROM; empty when not given
    std::string targetsPath; // a file of CHR<TAB>POS or CHR<TAB>FROM<TAB>TO lines; empty when not given
    std::string targetsCopy; // the file read in its place (TargetsFile), when there is one
};

// Told now and then while the records are read: how many so far and where the last one stands.
// A large VCF takes seconds to minutes to read; the front end decides what to show.
struct ReadProgress {
    void (*show)(long long recordsRead, const char* contig, long long position, void* context) = nullptr;
    void* context = nullptr;
};

struct VcfReader {
    bcf_srs_t* readers = nullptr;
    ReadProgress progress;
    int threads = 1;        // set before opening: more than one inflates a bgzipped file on threads of htslib's
    bool streamed = false;  // a region was asked for but the file has no index: read it all
    bool indexed = false;   // records reached through the index
    bool truncated = false; // bgzipped without the end-of-file block: a copy cut short
    bool staleIndex = false; // the index is older than the file, which may have been rewritten
    VcfReader() = default;
    ~VcfReader();
    VcfReader(const VcfReader&) = delete;
    VcfReader& operator=(const VcfReader&) = delete;
};

// With a region, the index beside the file (.tbi or .csi) is used when there is one, and the
// whole file is read otherwise; either way only records whose POS lies in the region are read.
// A targets file is read whole and the VCF streamed past it, unless the VCF has an index.
bool openVcf(const std::string& path, const SiteSelection& selection, VcfReader& reader, ImportFault& fault);

// The names under which htslib looks for the index of the VCF at `path`, in its order: .csi
// appended, .csi in place of the last suffix, then the same with .tbi (which a BCF never uses).
std::vector<std::string> vcfIndexNames(const std::string& path);

std::vector<std::string> vcfSampleNames(const VcfReader& reader);

// The contigs the header names (a VCF without contig lines names those read so far).
std::vector<std::string> vcfContigNames(const VcfReader& reader);

// The length the header's ##contig line gives the contig, 0 when it gives none.
long long vcfContigLength(const VcfReader& reader, const std::string& name);

// A contig the index names but the header does not, which shows an index made of another file;
// empty when there is none, no index, or a header without contig lines to compare with.
std::string indexOnlyContig(const VcfReader& reader, const std::string& path);

} // namespace zelvora
