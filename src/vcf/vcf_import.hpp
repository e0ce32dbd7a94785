// zelvora import-vcf: from a VCF or BCF and a population map to an input file of this program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "vcf/import_fault.hpp"
#include "vcf/site_collection.hpp"
#include "vcf/vcf_calls.hpp"
#include "vcf/detail/vcf_sites.hpp"
#include "vcf/site_filters.hpp"

namespace zelvora {

struct VcfImportOptions {
    std::string vcfPath;
    std::string populationMapPath;
    std::string outputPath;
    std::string region;                // CHR[:FROM-TO]; empty: every record
    std::string targetsPath;           // a file of CHR<TAB>POS or CHR<TAB>FROM<TAB>TO lines; empty: none
    std::optional<std::string> title;  // none: "VCF, region, N samples"
    // None by default: an input keeps every SNP record, as it always has, monomorphic ones too.
    SiteFilters filters;
    ReadProgress progress;             // none by default
    int threads = 1;                   // a run's: the threads a whole VCF's records are read on
};

// A given title is written as it is; a line feed or a carriage return would end its line
// early (CR before the LF), so a title holding one is refused.
bool isSingleLineTitle(const std::string& title);

// Where a split run's share lies, as its reading found it: its edges for the partial ("start",
// "end" or a place; neighbouring parts give their common edge alike) and as a user reads them.
struct ShareSpan {
    std::string from, to;
    std::string shownFrom, shownTo;
};

// The sites of a run read straight from VCF, held in memory: every kept SNP of every contig.
struct VcfRunSites {
    VcfCalls calls;
    CollectedSites sites;
    VcfReadCounts counts;
    bool readOnThreads = false; // every record read by readVcfSitesInParallel
    std::uint64_t headerDigest = 0; // a share's (vcfHeaderDigest)
    ShareSpan span;                 // a share's
};

// Reads the VCF of options (its outputPath and title unused) for a run, through the import's
// steps and with its refusals, the site filters as given; false with the fault set.
bool readVcfForRun(const VcfImportOptions& options, VcfRunSites& run, ImportFault& fault);

// A part of a split run that reads only its share (vcf_range.hpp): the regions file of the share,
// read through the index in place of a region or targets (the options give none), or no record
// at all for an empty share. A share may hold no site: it is not refused as a whole file is. The
// header's digest is left in run.headerDigest.
struct ShareReading {
    std::string regionsPath;
    bool empty = false;
};
bool readVcfShareForRun(const VcfImportOptions& options, const ShareReading& share, VcfRunSites& run,
                        ImportFault& fault);

// The report's title of such a run: "VCF, where, N samples", where is the region, the targets
// file, the one contig or the count of contigs; control bytes made '?', cut to the title's room
// (its line feed included).
std::string runTitle(const VcfImportOptions& options, const CollectedSites& sites, std::size_t nSamples);

// The same title made where the contigs of the whole data set are known only later (the gather of
// parts that each read a share): its two ends, "VCF, " and ", N samples", and the title of them
// and `where` (the one contig, or "K contigs"), cut as runTitle cuts it.
struct TitleEnds {
    std::string head;
    std::string tail;
};
TitleEnds runTitleEnds(const std::string& vcfPath, std::size_t nSamples);
std::string titleOfEnds(const TitleEnds& ends, const std::string& where);

// True when the file at `path` is, by its content as htslib judges it, a VCF or BCF (plain,
// bgzipped or gzipped); false for anything else, a text input among them, and for a file that
// cannot be opened, which the caller then reports as it would for its own input.
bool isVcfFile(const std::string& path);

// Runs the whole import and returns the exit status. Every message, the summary included,
// goes to `messages` prefixed "zelvora: "; nothing is written unless the import succeeds.
int importVcf(const VcfImportOptions& options, std::FILE* messages = stderr);

} // namespace zelvora
