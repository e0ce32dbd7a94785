#include "vcf/vcf_range.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/tbx.h>
#include <htslib/vcf.h>

#include <htslib/kstring.h>
#include <htslib/synced_bcf_reader.h>

#include "base/content_digest.hpp"
#include "vcf/vcf_reader.hpp"

namespace zelvora {

namespace {

// The finest bins of a .tbi or .csi: the edges lie on this grid of positions.
constexpr int GRID_SHIFT = 14;
// Past the positions a run holds (INT_MAX), and within what an index covers.
constexpr long long GRID_POINTS = (1LL << 31) >> GRID_SHIFT;

// An index open for queries: a VCF's tabix index, or a BCF's, with the names of its sequences.
struct OpenIndex {
    htsFile* file = nullptr;
    bcf_hdr_t* header = nullptr;
    tbx_t* tabix = nullptr;
    hts_idx_t* bcfIndex = nullptr;
    std::vector<std::string> names; // [sequence]
    int descriptor = -1;            // the file's, for the sizes of its compressed blocks
    OpenIndex() = default;
    ~OpenIndex() {
        if (tabix != nullptr) tbx_destroy(tabix);
        if (bcfIndex != nullptr) hts_idx_destroy(bcfIndex);
        if (header != nullptr) bcf_hdr_destroy(header);
        if (file != nullptr) hts_close(file);
        if (descriptor >= 0) close(descriptor);
    }
    OpenIndex(const OpenIndex&) = delete;
    OpenIndex& operator=(const OpenIndex&) = delete;
    hts_idx_t* index() const { return tabix != nullptr ? tabix->idx : bcfIndex; }
};

// The offset of the first record of sequence `seq` at or after the 0-based position `beg`; none
// when the sequence has no record there. The index's chunks of the bins from `beg` on, past its
// linear offset there, start at that record: its offset is the first chunk's.
std::optional<std::uint64_t> firstOffsetIn(const OpenIndex& open, int seq, long long beg, long long end) {
    hts_itr_t* itr = hts_itr_query(open.index(), seq, beg, end, open.tabix != nullptr ? tbx_readrec : bcf_readrec);
    std::optional<std::uint64_t> offset;
    if (itr != nullptr && itr->n_off > 0) offset = itr->off[0].u;
    hts_itr_destroy(itr);
    return offset;
}

// A query visits every bin of its span: the next megabase first, which nearly always holds the
// record, then the rest of the sequence.
std::optional<std::uint64_t> firstOffsetFrom(const OpenIndex& open, int seq, long long beg) {
    constexpr long long NEAR = 1LL << 20;
    if (const std::optional<std::uint64_t> near = firstOffsetIn(open, seq, beg, beg + NEAR)) return near;
    return firstOffsetIn(open, seq, beg + NEAR, HTS_POS_MAX);
}

// Where a virtual offset lies in the file, in bytes: its block's offset, and within the block
// the share of the block's uncompressed bytes it has passed, scaled to the block's compressed
// size (from the block's header and its last four bytes). A record's place then grows with the
// records before it however the blocks are cut, so that equal spans hold about equal records.
double placeOf(const OpenIndex& open, std::uint64_t offset) {
    const std::uint64_t block = offset >> 16;
    const double within = static_cast<double>(offset & 0xffff);
    unsigned char header[18], tail[4];
    if (open.descriptor < 0 || pread(open.descriptor, header, sizeof header, static_cast<off_t>(block)) !=
                                   static_cast<ssize_t>(sizeof header) ||
        header[0] != 31 || header[1] != 139 || header[12] != 'B' || header[13] != 'C')
        return static_cast<double>(block);
    const unsigned size = 1u + (header[16] | (header[17] << 8));
    if (pread(open.descriptor, tail, sizeof tail, static_cast<off_t>(block + size - sizeof tail)) !=
        static_cast<ssize_t>(sizeof tail))
        return static_cast<double>(block);
    const std::uint32_t uncompressed = static_cast<std::uint32_t>(tail[0]) | static_cast<std::uint32_t>(tail[1]) << 8 |
                                       static_cast<std::uint32_t>(tail[2]) << 16 | static_cast<std::uint32_t>(tail[3]) << 24;
    return static_cast<double>(block) + (uncompressed > 0 ? within / static_cast<double>(uncompressed) * size : 0.0);
}

// An edge of the shares: a grid point of a sequence, or the end of the file (seq = number of them).
struct Edge {
    int seq = 0;
    long long gridPoint = 0;
};

std::string edgeToken(const Edge& edge, std::size_t nSeq) {
    if (static_cast<std::size_t>(edge.seq) >= nSeq) return "end";
    return std::to_string(edge.seq) + ":" + std::to_string(edge.gridPoint << GRID_SHIFT);
}

// Edge j: the first grid point whose first record at or after it lies at or past the target offset.
// `firstOf[t]` is sequence t's first record's offset, none for a sequence without records.
Edge edgeAt(const OpenIndex& open, const std::vector<std::optional<std::uint64_t>>& firstOf, double target) {
    const int nSeq = static_cast<int>(firstOf.size());
    int seq = -1; // the last sequence whose first record lies before the target
    int next = nSeq; // the first after it that has records
    for (int t = 0; t < nSeq; ++t) {
        if (!firstOf[static_cast<std::size_t>(t)]) continue;
        if (placeOf(open, *firstOf[static_cast<std::size_t>(t)]) >= target) {
            next = t;
            break;
        }
        seq = t;
    }
    if (seq < 0) return Edge{next, 0};
    long long low = 1, high = GRID_POINTS; // the answer in [low, high]; high: none on this sequence
    while (low < high) {
        const long long middle = low + (high - low) / 2;
        const std::optional<std::uint64_t> at = firstOffsetFrom(open, seq, middle << GRID_SHIFT);
        if (at && placeOf(open, *at) < target) low = middle + 1;
        else high = middle;
    }
    if (low < GRID_POINTS && firstOffsetFrom(open, seq, low << GRID_SHIFT)) return Edge{seq, low};
    // Past the sequence's last record: the next sequence that has records, or the end.
    for (int t = seq + 1; t < nSeq; ++t)
        if (firstOf[static_cast<std::size_t>(t)]) return Edge{t, 0};
    return Edge{nSeq, 0};
}

// The lines of htslib's regions file for the records from `readFrom` on the first edge's
// sequence up to `readTo` on the last edge's (0-based, the first included, the last left out).
std::string regionLines(const VcfShare& share, long long readFrom, long long readTo) {
    std::string lines;
    const int nSeq = static_cast<int>(share.sequences.size());
    for (int t = share.fromSeq; t < nSeq && t <= share.toSeq; ++t) {
        const long long beg = t == share.fromSeq ? std::max(0LL, readFrom) : 0;
        // A share that ends at the start of a sequence reads none of it.
        const long long end = t == share.toSeq ? (share.toPos == 0 ? 0 : readTo) : (1LL << 31);
        if (beg >= end || !share.hasRecords[static_cast<std::size_t>(t)]) continue;
        lines += share.sequences[static_cast<std::size_t>(t)] + "\t" + std::to_string(beg + 1) + "\t" + std::to_string(end) + "\n";
    }
    return lines;
}

std::string shownEdge(const OpenIndex& open, const Edge& edge, bool first) {
    if (first && edge.seq == 0 && edge.gridPoint == 0) return "the start";
    if (static_cast<std::size_t>(edge.seq) >= open.names.size()) return "the end";
    return open.names[static_cast<std::size_t>(edge.seq)] + ":" + std::to_string((edge.gridPoint << GRID_SHIFT) + 1);
}

// The first of the names htslib looks under that is there.
std::string indexBeside(const std::string& path) {
    for (const std::string& name : vcfIndexNames(path)) {
        struct stat info {};
        if (stat(name.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return name;
    }
    return "";
}

bool loadIndex(const std::string& path, const std::string& indexPath, OpenIndex& open, ImportFault& fault) {
    const htsFormat* format = hts_get_format(open.file);
    if (format->format == bcf) {
        open.header = bcf_hdr_read(open.file);
        open.bcfIndex = open.header != nullptr ? bcf_index_load2(path.c_str(), indexPath.c_str()) : nullptr;
        if (open.bcfIndex != nullptr)
            for (int t = 0; t < hts_idx_nseq(open.bcfIndex); ++t)
                open.names.emplace_back(t < open.header->n[BCF_DT_CTG] ? bcf_hdr_id2name(open.header, t) : "");
    } else {
        open.tabix = tbx_index_load2(path.c_str(), indexPath.c_str());
        if (open.tabix != nullptr) {
            int nSeq = 0;
            const char** names = tbx_seqnames(open.tabix, &nSeq);
            for (int t = 0; t < nSeq; ++t) open.names.emplace_back(names[t]);
            std::free(names);
        }
    }
    if (open.index() != nullptr) return true;
    return fail(fault, IMPORT_BAD_INPUT,
                "the index " + indexPath + " of " + path + " cannot be read; index the file again (tabix -f -p vcf " +
                    path + ", or bcftools index -f " + path + ")");
}

// Why the file at `path` cannot be read through an index, or "" when it can.
std::string whyNoIndex(htsFile* file) {
    const htsFormat* format = hts_get_format(file);
    if (format->format != vcf && format->format != bcf) return "it is no VCF or BCF";
    if (format->compression != bgzf)
        return "it is not bgzipped, so it cannot have an index (bgzip it and index it for a part to read only its "
               "share)";
    return "";
}

bool openIndexOf(const std::string& path, OpenIndex& open, VcfShare& share, ImportFault& fault) {
    open.descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    open.file = hts_open(path.c_str(), "r");
    if (open.file == nullptr) return fail(fault, IMPORT_FILE_NOT_OPENED, "the VCF " + path + " could not be opened");
    share.whyWhole = whyNoIndex(open.file);
    if (!share.whyWhole.empty()) return true;
    const std::string indexPath = indexBeside(path);
    if (indexPath.empty()) {
        share.whyWhole = "it has no index (.tbi or .csi)";
        return true;
    }
    struct stat data {}, index {};
    if (stat(path.c_str(), &data) == 0 && stat(indexPath.c_str(), &index) == 0 && index.st_mtime < data.st_mtime)
        return fail(fault, IMPORT_BAD_INPUT,
                    "the index " + indexPath + " is older than " + path +
                        ", which may have changed since it was indexed; index it again (tabix -f -p vcf " + path +
                        ", or bcftools index -f " + path + ")");
    return loadIndex(path, indexPath, open, fault);
}

} // namespace

bool inShare(const VcfShare& share, const std::string& contig, long long pos) {
    int seq = 0;
    while (static_cast<std::size_t>(seq) < share.sequences.size() && share.sequences[static_cast<std::size_t>(seq)] != contig)
        ++seq;
    const auto before = [](int seqA, long long posA, int seqB, long long posB) {
        return seqA < seqB || (seqA == seqB && posA < posB);
    };
    return !before(seq, pos - 1, share.fromSeq, share.fromPos) && before(seq, pos - 1, share.toSeq, share.toPos);
}

void readPastEdges(VcfShare& share, long long readFrom, long long readTo) {
    share.regionText = regionLines(share, std::min(readFrom, share.fromPos), std::max(readTo, share.toPos));
}

bool planVcfShare(const std::string& path, int part, int nParts, VcfShare& share, ImportFault& fault) {
    share = VcfShare{};
    const htsLogLevel logLevel = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    OpenIndex open;
    const bool opened = openIndexOf(path, open, share, fault);
    hts_set_log_level(logLevel);
    if (!opened) return false;
    if (open.index() == nullptr) return true;
    struct stat data {};
    // The end of the records: the file's last block is the empty one that marks its end.
    const double end = fstat(open.descriptor, &data) == 0 ? static_cast<double>(data.st_size) - 28.0 : 0.0;
    const std::size_t nSeq = open.names.size();
    std::vector<std::optional<std::uint64_t>> firstOf(nSeq);
    double start = end;
    for (std::size_t t = 0; t < nSeq; ++t) {
        // A sequence the index counts no record of (a header may name thousands) is not queried.
        std::uint64_t mapped = 0, unmapped = 0;
        if (hts_idx_get_stat(open.index(), static_cast<int>(t), &mapped, &unmapped) == 0 && mapped == 0) continue;
        firstOf[t] = firstOffsetFrom(open, static_cast<int>(t), 0);
        if (firstOf[t] && start == end) start = placeOf(open, *firstOf[t]);
    }
    const auto edge = [&](int j) {
        if (j == 0) return Edge{0, 0};
        if (j == nParts || start >= end) return Edge{static_cast<int>(nSeq), 0};
        return edgeAt(open, firstOf, start + (end - start) * j / nParts);
    };
    const Edge from = edge(part - 1), to = edge(part);
    share.kind = ShareKind::Share;
    share.from = part == 1 ? "start" : edgeToken(from, nSeq);
    share.to = edgeToken(to, nSeq);
    share.shownFrom = shownEdge(open, from, true);
    share.shownTo = shownEdge(open, to, false);
    share.sequences = open.names;
    share.hasRecords.assign(nSeq, false);
    for (std::size_t t = 0; t < nSeq; ++t) share.hasRecords[t] = firstOf[t].has_value();
    share.fromSeq = from.seq;
    share.fromPos = from.gridPoint << GRID_SHIFT;
    share.toSeq = to.seq;
    share.toPos = to.gridPoint << GRID_SHIFT;
    share.regionText = regionLines(share, share.fromPos, share.toPos);
    return true;
}

std::uint64_t vcfHeaderDigest(const VcfReader& reader, const std::string& path) {
    kstring_t text = KS_INITIALIZE;
    std::uint64_t digest = 0;
    if (bcf_hdr_format(bcf_sr_get_header(reader.readers, 0), 0, &text) == 0)
        digest = digestBytes(digest, text.s, text.l);
    ks_free(&text);
    struct stat data {};
    const long long size = stat(path.c_str(), &data) == 0 ? static_cast<long long>(data.st_size) : -1;
    return digestBytes(digest, &size, sizeof size);
}

RegionsFile::~RegionsFile() {
    if (fd >= 0) close(fd);
    if (!tempPath.empty()) std::remove(tempPath.c_str());
}

bool writeRegionsFile(const std::string& text, RegionsFile& file) {
    file.fd = memfd_create("zelvora-share", MFD_CLOEXEC);
    if (file.fd >= 0) {
        file.path = "/proc/self/fd/" + std::to_string(file.fd);
        if (access(file.path.c_str(), R_OK) != 0) {
            close(file.fd);
            file.fd = -1;
        }
    }
    if (file.fd < 0) {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string name = std::string(tmpdir != nullptr && *tmpdir != '\0' ? tmpdir : P_tmpdir) + "/zelvora-XXXXXX";
        file.fd = mkstemp(name.data());
        if (file.fd < 0) return false;
        file.tempPath = file.path = name;
    }
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(file.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace zelvora
