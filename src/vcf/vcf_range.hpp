// The share of an indexed VCF or BCF that part K of N of a split run reads: the records between two
// edges found from the file's index alone, the same edges in every part, so that the parts' shares
// tile the file and each part reads about 1/N of its records.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vcf/import_fault.hpp"

namespace zelvora {

// How a part reads the file: its share through the index, or all of it (no index can be used).
enum class ShareKind { Share, Whole };

struct VcfShare {
    ShareKind kind = ShareKind::Whole;
    std::string whyWhole;   // with Whole: why the file is read whole ("it has no index", ...)
    std::string from, to;   // the share's edges: "start", "end" or "SEQ:POS" (index sequence, 0-based grid position)
    std::string regionText; // the share as htslib's regions lines (CHR<TAB>FROM<TAB>TO, 1-based); empty: no record
    std::string shownFrom, shownTo; // the edges as a user reads them: "chr1:16385", "the start", "the end"
    // The edges as places: the index's sequences in order, each edge a sequence and a 0-based
    // position (the end: one past the last sequence), for inShare.
    std::vector<std::string> sequences;
    std::vector<bool> hasRecords; // [sequence]
    int fromSeq = 0, toSeq = 0;
    long long fromPos = 0, toPos = 0;
};

// The share read from `readFrom` on its first edge's sequence (a 0-based position at or before
// the edge) to `readTo` on its last edge's (at or past it, first left out): what windows that
// cross its edges need. Sets regionText.
void readPastEdges(VcfShare& share, long long readFrom, long long readTo);

// Whether a record of `contig` at POS `pos` (from 1) lies in the share, not only in what is read
// past its edges.
bool inShare(const VcfShare& share, const std::string& contig, long long pos);

// Plans part `part` of `nParts` of the file at `path`. A file that cannot carry an index (plain
// text) or has none beside it is read whole, the reason said in whyWhole. Refused (false, the
// fault set, status 2): an index older than the file or one that cannot be read.
//
// The edges come from the index's offsets: edge j of the N + 1 lies where the file's records reach
// the fraction j/N of the span from the first record's offset to the end of the file, found on a
// grid of 16384 positions (the finest bins of a .tbi or .csi) by a binary search of the offset of
// the first record at or after a position. A record belongs to the share whose edges hold its POS.
bool planVcfShare(const std::string& path, int part, int nParts, VcfShare& share, ImportFault& fault);

// A memory file holding `text`, read by htslib through /proc/self/fd (a temporary file where the
// system has no memory files): the path to give it, and the descriptor to close once it has read.
struct RegionsFile {
    std::string path;
    int fd = -1;
    std::string tempPath; // a temporary file's name, removed with this object
    RegionsFile() = default;
    ~RegionsFile();
    RegionsFile(const RegionsFile&) = delete;
    RegionsFile& operator=(const RegionsFile&) = delete;
};
bool writeRegionsFile(const std::string& text, RegionsFile& file);

struct VcfReader;

// What pins the file every part of a split reads when each reads only its share: its header as
// htslib holds it and its size. Parts of one file have one; a file written again has another.
std::uint64_t vcfHeaderDigest(const VcfReader& reader, const std::string& path);

} // namespace zelvora
