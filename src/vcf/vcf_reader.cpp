#include "vcf/vcf_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/synced_bcf_reader.h>
#include <htslib/tbx.h>

#include "vcf/detail/header_samples.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

VcfReader::~VcfReader() {
    if (readers != nullptr) bcf_sr_destroy(readers);
}

namespace {

// htslib says so only as a warning, which the import does not show. The first name found is
// the index htslib loaded.
bool indexOlderThanFile(const std::string& path) {
    struct stat file {};
    if (stat(path.c_str(), &file) != 0) return false;
    for (const std::string& name : vcfIndexNames(path)) {
        struct stat index {};
        if (stat(name.c_str(), &index) == 0) return index.st_mtime < file.st_mtime;
    }
    return false;
}

enum class Selected { All, Indexed, Streamed };

// One attempt at opening: `mode` says whether the selection is to be used through the index.
bool tryOpen(const std::string& path, const SiteSelection& selection, Selected mode, VcfReader& reader,
             int& errorNumber) {
    if (reader.readers != nullptr) bcf_sr_destroy(reader.readers);
    reader.readers = bcf_sr_init();
    bcf_srs_t* readers = reader.readers;
    // Inflating a block is independent of the others, so htslib's threads change nothing but
    // the time taken; a few inflate faster than a reader takes the lines. Threads the system
    // will not give leave the file to be inflated here, by a reader made again without them.
    constexpr int INFLATING_THREADS_MAX = 4;
    if (reader.threads > 1 && bcf_sr_set_threads(readers, std::min(reader.threads, INFLATING_THREADS_MAX)) != 0) {
        bcf_sr_destroy(readers);
        readers = reader.readers = bcf_sr_init();
    }
    bool fromFile = !selection.targetsPath.empty();
    const std::string& targets = selection.targetsCopy.empty() ? selection.targetsPath : selection.targetsCopy;
    const char* list = fromFile ? targets.c_str() : selection.region.c_str();
    int status = 0;
    if (mode == Selected::Indexed) {
        status = bcf_sr_set_regions(readers, list, fromFile ? 1 : 0);
        // A record counts where its POS is, as with targets, so that the index changes nothing
        // but the time taken (a deletion that starts before the region is not in it).
        if (status == 0) status = bcf_sr_set_opt(readers, BCF_SR_REGIONS_OVERLAP, 0);
    } else if (mode == Selected::Streamed) {
        status = bcf_sr_set_targets(readers, list, fromFile ? 1 : 0, 0);
        if (status == 0) status = bcf_sr_set_opt(readers, BCF_SR_TARGETS_OVERLAP, 0);
    }
    if (status != 0) {
        errorNumber = -1;
        return false;
    }
    errno = 0;
    if (bcf_sr_add_reader(readers, path.c_str()) == 1) return true;
    errorNumber = readers->errnum;
    return false;
}

// Whether htslib can open the file at all, asked first so that the message gives the system's
// reason. Standard input ("-") and URLs are left to htslib.
bool checkReadable(const std::string& path, ImportFault& fault) {
    if (path == "-" || path.find("://") != std::string::npos) return true;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return fail(fault, IMPORT_FILE_NOT_OPENED, "the VCF " + path + " could not be opened: " + std::strerror(errno));
    // A directory opens, and fails only when read.
    struct stat status {};
    bool isDirectory = fstat(fileno(file), &status) == 0 && S_ISDIR(status.st_mode);
    std::fclose(file);
    if (isDirectory)
        return fail(fault, IMPORT_FILE_NOT_OPENED, "the VCF " + path + " could not be opened: " + std::strerror(EISDIR));
    return true;
}

// A bgzipped file cut inside its first blocks has no header htslib can read; its missing
// end-of-file block says why.
bool isCutShort(const std::string& path) {
    BGZF* file = bgzf_open(path.c_str(), "r");
    if (file == nullptr) return false;
    bool cut = bgzf_compression(file) == bgzf && bgzf_check_EOF(file) == 0;
    bgzf_close(file);
    return cut;
}

} // namespace

std::vector<std::string> vcfIndexNames(const std::string& path) {
    // The suffix htslib replaces starts at the last dot of the whole name, even one in a
    // directory's name: "d.v2/calls" is indexed by "d.csi".
    std::size_t dot = path.rfind('.');
    std::vector<std::string> names;
    for (const char* suffix : {".csi", ".tbi"}) {
        names.push_back(path + suffix);
        if (dot != std::string::npos) names.push_back(path.substr(0, dot) + suffix);
    }
    return names;
}

bool openVcf(const std::string& path, const SiteSelection& selection, VcfReader& reader, ImportFault& fault) {
    if (!checkReadable(path, fault)) return false;
    bool selects = !selection.region.empty() || !selection.targetsPath.empty();
    int errorNumber = 0;
    bool opened = false;
    Selected mode = selects ? Selected::Indexed : Selected::All;
    if (selects) {
        // No index, or a plain-text file that cannot have one, is the common case and no fault:
        // htslib's complaint about it would only alarm. Any other failure is met again below.
        htsLogLevel logLevel = hts_get_log_level();
        hts_set_log_level(HTS_LOG_OFF);
        opened = tryOpen(path, selection, Selected::Indexed, reader, errorNumber);
        hts_set_log_level(logLevel);
        if (!opened && errorNumber != -1) mode = Selected::Streamed;
    }
    if (!opened && errorNumber != -1) opened = tryOpen(path, selection, mode, reader, errorNumber);
    reader.streamed = mode == Selected::Streamed;
    reader.indexed = mode == Selected::Indexed;
    if (opened) {
        htsFile* file = reader.readers->readers[0].file;
        reader.truncated = hts_get_format(file)->compression == bgzf && bgzf_check_EOF(file->fp.bgzf) == 0;
        reader.staleIndex = reader.indexed && indexOlderThanFile(path);
        return true;
    }
    if (errorNumber == -1) {
        if (!selection.targetsPath.empty()) {
            std::FILE* targets = std::fopen(selection.targetsPath.c_str(), "r");
            if (targets == nullptr)
                return fail(fault, IMPORT_FILE_NOT_OPENED,
                            "the targets file " + selection.targetsPath + " could not be opened: " +
                                std::strerror(errno));
            std::fclose(targets);
            return fail(fault, IMPORT_BAD_INPUT,
                        "the targets file " + selection.targetsPath +
                            " is not a list of CHR<TAB>POS or CHR<TAB>FROM<TAB>TO lines (a tab between the fields, "
                            "positions counted from 1)");
        }
        return fail(fault, IMPORT_BAD_INPUT,
                    "the region \"" + selection.region + "\" is not of the form CHR, CHR:FROM-TO or CHR:POS");
    }
    if (errorNumber == open_failed)
        return fail(fault, IMPORT_FILE_NOT_OPENED, "the VCF " + path + " could not be opened");
    if (errorNumber == header_error) {
        const DuplicateSample duplicate = duplicateSampleOf(path);
        if (!duplicate.name.empty())
            return fail(fault, IMPORT_BAD_INPUT,
                        path + " cannot be read as VCF: its header names the sample " + quotedName(duplicate.name) + " twice (samples " +
                            std::to_string(duplicate.first) + " and " + std::to_string(duplicate.second) + ")");
    }
    return fail(fault, IMPORT_BAD_INPUT,
                path + " cannot be read as VCF or BCF (" + bcf_sr_strerror(errorNumber) + ")" +
                    (isCutShort(path) ? ": it is bgzipped but has no end-of-file block, so it looks cut short; "
                                        "copy or compress it again"
                                      : ""));
}

std::vector<std::string> vcfSampleNames(const VcfReader& reader) {
    const bcf_hdr_t* header = bcf_sr_get_header(reader.readers, 0);
    std::vector<std::string> names;
    for (int i = 0; i < bcf_hdr_nsamples(header); ++i) names.emplace_back(header->samples[i]);
    return names;
}

std::vector<std::string> vcfContigNames(const VcfReader& reader) {
    const bcf_hdr_t* header = bcf_sr_get_header(reader.readers, 0);
    int nContigs = 0;
    const char** contigs = bcf_hdr_seqnames(header, &nContigs);
    std::vector<std::string> names(contigs, contigs + nContigs);
    std::free(contigs);
    return names;
}

long long vcfContigLength(const VcfReader& reader, const std::string& name) {
    const bcf_hdr_t* header = bcf_sr_get_header(reader.readers, 0);
    bcf_hrec_t* record = bcf_hdr_get_hrec(header, BCF_HL_CTG, "ID", name.c_str(), nullptr);
    if (record == nullptr) return 0;
    const int key = bcf_hrec_find_key(record, "length");
    if (key < 0) return 0;
    char* end = nullptr;
    const long long length = std::strtoll(record->vals[key], &end, 10);
    return end != record->vals[key] && *end == '\0' && length > 0 ? length : 0;
}

namespace {

// The header as the file has it. htslib adds the contigs of an index it finds beside the file
// to the header it reads, so the file is read under a name that has none: its descriptor's.
struct FileHeader {
    int descriptor = -1;
    htsFile* file = nullptr;
    bcf_hdr_t* header = nullptr;
    explicit FileHeader(const std::string& path) : descriptor(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
        if (descriptor < 0) return;
        file = hts_open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), "r");
        if (file != nullptr) header = bcf_hdr_read(file);
    }
    ~FileHeader() {
        if (header != nullptr) bcf_hdr_destroy(header);
        if (file != nullptr) hts_close(file);
        if (descriptor >= 0) close(descriptor);
    }
    FileHeader(const FileHeader&) = delete;
    FileHeader& operator=(const FileHeader&) = delete;
};

} // namespace

std::string indexOnlyContig(const VcfReader& reader, const std::string& path) {
    if (!reader.indexed) return "";
    const bcf_sr_t& indexed = reader.readers->readers[0];
    FileHeader file(path);
    if (file.header == nullptr) return "";
    int nContigs = 0;
    std::free(bcf_hdr_seqnames(file.header, &nContigs));
    if (nContigs == 0) return "";
    if (indexed.tbx_idx != nullptr) {
        int nIndexed = 0;
        const char** names = tbx_seqnames(indexed.tbx_idx, &nIndexed);
        std::string missing;
        for (int k = 0; k < nIndexed && missing.empty(); ++k)
            if (bcf_hdr_name2id(file.header, names[k]) < 0) missing = names[k];
        std::free(names);
        return missing;
    }
    // A BCF's index counts contigs by their number in the header.
    if (indexed.bcf_idx != nullptr && hts_idx_nseq(indexed.bcf_idx) > nContigs)
        return "number " + std::to_string(hts_idx_nseq(indexed.bcf_idx));
    return "";
}

} // namespace zelvora
