// Fuzz target for the VCF importer: any byte string as the VCF (read as htslib finds it, or
// bgzipped first, which makes a BCF of an uncompressed one), as the population map, as the
// targets file (of a plain and of an indexed VCF) or as the region. The import must end with one
// message and a status, never read past a buffer or end the program on its own. A VCF is also read
// as a run reads it, on threads and the one way: where the read on threads says it read the file
// whole, the one way must have read it too, to the same sites, characters and counts.
//   The first byte chooses the role of the rest: '0' VCF, '1' bgzipped VCF, '2' map,
//   '3' targets of a plain VCF, '4' targets of an indexed VCF, '5' region of an indexed VCF.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/mman.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/tbx.h>

#include "vcf/parallel_sites.hpp"
#include "vcf/site_collection.hpp"
#include "vcf/vcf_calls.hpp"
#include "vcf/vcf_import.hpp"

using namespace zelvora;

namespace {

// The files every input is read beside, made once in a folder of their own.
struct FixedFiles {
    std::string folder;
    std::string plainVcf;
    std::string indexedVcf;
    std::string map;
};
FixedFiles fixed;
std::FILE* sink = nullptr;

const char* const FIXED_VCF =
    "##fileformat=VCFv4.2\n##contig=<ID=chr1,length=100000>\n##contig=<ID=chr2,length=100000>\n"
    "##FORMAT=<ID=GT,Number=1,Type=String,Description=\"Genotype\">\n"
    "#CHROM\tPOS\tID\tREF\tALT\tQUAL\tFILTER\tINFO\tFORMAT\ta\tb\tc\td\n"
    "chr1\t100\t.\tA\tG\t.\tPASS\t.\tGT\t0/0\t0/1\t1/1\t./.\n"
    "chr1\t200\t.\tC\tT,*\t.\tPASS\t.\tGT\t0/2\t1|1\t0/0\t1\n"
    "chr1\t250\t.\tAT\tA\t.\tPASS\t.\tGT\t0/1\t0/1\t0/1\t0/1\n"
    "chr2\t50\t.\tG\tA\t.\tPASS\t.\tGT\t0/1\t0/0/1\t1/1\t0/0\n";

void writeText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) std::abort();
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// A memory file that holds `size` bytes of `data`, bgzipped when asked, named through /proc.
int memoryFile(const std::uint8_t* data, std::size_t size, bool bgzipped, std::string& path) {
    int fd = memfd_create("zelvora-fuzz", 0);
    if (fd < 0) std::abort();
    path = "/proc/self/fd/" + std::to_string(fd);
    if (bgzipped) {
        BGZF* out = bgzf_open(path.c_str(), "w");
        if (out == nullptr || bgzf_write(out, data, size) < 0 || bgzf_close(out) != 0) std::abort();
    } else if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
        std::abort();
    }
    return fd;
}

struct RunRead {
    bool whole = false;
    CollectedSites sites;
    VcfReadCounts counts;
};

bool sameRead(const RunRead& one, const RunRead& other) {
    if (one.sites.contigNames != other.sites.contigNames || one.sites.siteContig != other.sites.siteContig ||
        one.sites.sitePos != other.sites.sitePos)
        return false;
    for (std::size_t s = 1; s <= one.sites.nSites(); ++s)
        if (siteGenotypes(one.sites, s) != siteGenotypes(other.sites, s)) return false;
    const VcfReadCounts& a = one.counts;
    const VcfReadCounts& b = other.counts;
    return a.snpSites == b.snpSites && a.sitesKept == b.sitesKept && a.records == b.records && a.calls == b.calls &&
           a.callsFound == b.callsFound && a.filtered == b.filtered;
}

// The VCF read as a run reads it, the one way (threads 0) or on threads; false when it cannot be
// opened, or cannot be read on threads at all.
bool readForRun(const std::string& path, int threads, RunRead& read) {
    VcfCalls calls;
    ImportFault fault;
    calls.reader.threads = std::max(threads, 1);
    if (!openVcfCalls(VcfCallsRequest{path, fixed.map, "", ""}, calls, fault)) return false;
    SiteSink keep = collectSites(read.sites, calls.samples.column.size());
    if (threads == 0) {
        read.whole = readVcfSites(calls.reader, path, calls.samples.column, SiteFilters{}, keep, read.counts, fault);
        return true;
    }
    if (!readsInParallel(calls.reader, threads)) return false;
    read.whole = readVcfSitesInParallel(calls.reader, calls.samples.column, SiteFilters{}, keep, read.counts,
                                        threads) == ParallelRead::Read;
    return true;
}

void compareRunReads(const std::string& path) {
    const htsLogLevel level = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    RunRead one;
    if (readForRun(path, 0, one)) {
        for (const int threads : {1, 3}) {
            RunRead parallel;
            if (readForRun(path, threads, parallel) && parallel.whole && !(one.whole && sameRead(one, parallel)))
                std::abort();
        }
    }
    hts_set_log_level(level);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = std::fopen("/dev/null", "w");
    char folder[] = "/tmp/zelvora-vcf-fuzz-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    fixed.folder = folder;
    fixed.plainVcf = fixed.folder + "/calls.vcf";
    fixed.indexedVcf = fixed.folder + "/calls.vcf.gz";
    fixed.map = fixed.folder + "/map.tsv";
    writeText(fixed.plainVcf, FIXED_VCF);
    writeText(fixed.map, "a\tlake\nb\tlake\nc\tsea\n");
    BGZF* out = bgzf_open(fixed.indexedVcf.c_str(), "w");
    std::string text = FIXED_VCF;
    if (out == nullptr || bgzf_write(out, text.data(), text.size()) < 0 || bgzf_close(out) != 0) std::abort();
    if (tbx_index_build(fixed.indexedVcf.c_str(), 0, &tbx_conf_vcf) != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    char role = static_cast<char>(data[0]);
    if (role < '0' || role > '5') return 0;
    VcfImportOptions options;
    options.vcfPath = fixed.plainVcf;
    options.populationMapPath = fixed.map;
    options.outputPath = "/dev/null";
    int fd = -1;
    std::string path;
    if (role == '5') {
        options.vcfPath = fixed.indexedVcf;
        // A command-line argument ends at its first NUL, and an empty region is refused there.
        options.region.assign(reinterpret_cast<const char*>(data + 1), size - 1);
        options.region.resize(options.region.find('\0') == std::string::npos ? options.region.size()
                                                                              : options.region.find('\0'));
        if (options.region.empty()) return 0;
    } else {
        fd = memoryFile(data + 1, size - 1, role == '1', path);
        if (role == '0' || role == '1') options.vcfPath = path;
        else if (role == '2') options.populationMapPath = path;
        else options.targetsPath = path;
        if (role == '4') options.vcfPath = fixed.indexedVcf;
    }
    importVcf(options, sink);
    if (role == '0' || role == '1') compareRunReads(path);
    if (fd >= 0) close(fd);
    return 0;
}
