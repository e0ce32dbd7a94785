#include "run/detail/table_packing.hpp"

#include "base/parallel_for.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <htslib/bgzf.h>
#include <htslib/hts.h>
#include <htslib/hts_log.h>
#include <htslib/tbx.h>

namespace zelvora {

namespace {

// The level htslib's writer was opened with before ("w1"): the tables are compressed for their
// size on disk and for tabix, and the fastest level already takes them to a third.
constexpr int PACK_LEVEL = 1;
// htslib's writer fills each block with this many bytes before it compresses it; the same blocks
// give the same file.
constexpr std::size_t BLOCK = BGZF_BLOCK_SIZE;
// tabix's own index: 16 KiB bins over 5 levels.
constexpr int TBI_MIN_SHIFT = 14;
constexpr int TBI_LEVELS = 5;

// A batch of consecutive blocks: read at once, compressed side by side, written in order.
struct Batch {
    std::vector<char> plain;
    std::size_t size = 0;                        // bytes of `plain` in use
    std::vector<std::vector<std::uint8_t>> packed; // by block number in the batch, from 0
    std::vector<std::size_t> packedSize;
    std::atomic<bool> failed{false};
};

std::size_t blocksOf(const Batch& batch) { return (batch.size + BLOCK - 1) / BLOCK; }

void compressBlocks(Batch& batch, std::atomic<std::size_t>& next) {
    const std::size_t blocks = blocksOf(batch);
    for (std::size_t b = next++; b < blocks; b = next++) {
        const std::size_t from = b * BLOCK;
        const std::size_t length = std::min(BLOCK, batch.size - from);
        std::size_t size = BGZF_MAX_BLOCK_SIZE;
        if (bgzf_compress(batch.packed[b].data(), &size, batch.plain.data() + from, length, PACK_LEVEL) != 0)
            batch.failed = true;
        batch.packedSize[b] = size;
    }
}

// A row for the index, held until the blocks it lies in are written: htslib's contig number
// (from 0, in order of first appearance, as tabix numbers them), its interval, and where it ends
// in the uncompressed stream.
struct IndexRow {
    int tid = 0;
    hts_pos_t begin = 0;
    hts_pos_t end = 0;
    std::uint64_t streamEnd = 0;
};

// The index as it is built, row by row, from the rows' lines as tabix reads them.
struct IndexBuild {
    tbx_conf_t conf{};
    hts_idx_t* idx = nullptr;
    std::unordered_map<std::string, int> tids;
    std::vector<std::string> names; // by tid
    std::string lastName;
    int lastTid = -1;
    std::string line;    // the row being read, whole (it may straddle two batches)
    std::string carried; // the start of a row that the batch ended inside
    std::uint64_t headerEnd = 0; // where tabix's first offset lies: after the comment lines
    bool seenRow = false;
    bool unindexed = false;
    std::vector<IndexRow> pending;
};

int tidOf(IndexBuild& build, const char* name, std::size_t length) {
    if (build.lastTid >= 0 && build.lastName.size() == length && std::memcmp(build.lastName.data(), name, length) == 0)
        return build.lastTid;
    build.lastName.assign(name, length);
    const auto [at, added] = build.tids.try_emplace(build.lastName, static_cast<int>(build.names.size()));
    if (added) build.names.push_back(build.lastName);
    build.lastTid = at->second;
    return build.lastTid;
}

// A row's contig and interval as tabix reads them for its generic preset: fields split at tabs;
// a start counted from 1 made 0-based (unless it counts from 0 already), the end kept; one column
// for both, a one-base interval; a start below 0 taken as 0, an end below 1 as 1. False, the row
// skipped as tabix skips it, without the columns or a number where the start or end is.
struct RowInterval {
    const char* name = nullptr;
    std::size_t nameLength = 0;
    hts_pos_t begin = -1;
    hts_pos_t end = -1;
};

bool numberAt(const char* field, hts_pos_t& value) {
    char* after = nullptr;
    value = std::strtoll(field, &after, 10);
    return after != field;
}

bool parseRow(const tbx_conf_t& conf, const std::string& line, RowInterval& row) {
    const bool zeroBased = (conf.preset & TBX_UCSC) != 0;
    std::size_t from = 0;
    for (int column = 1; from <= line.size(); ++column) {
        std::size_t to = line.find('\t', from);
        if (to == std::string::npos) to = line.size();
        const char* field = line.c_str() + from;
        if (column == conf.sc) {
            row.name = field;
            row.nameLength = to - from;
        } else if (column == conf.bc) {
            if (!numberAt(field, row.begin)) return false;
            if (conf.bc <= conf.ec) row.end = zeroBased ? row.begin + 1 : row.begin;
            if (!zeroBased) --row.begin;
            row.begin = std::max<hts_pos_t>(row.begin, 0);
            row.end = std::max<hts_pos_t>(row.end, 1);
        } else if (column == conf.ec) {
            if (!numberAt(field, row.end)) return false;
        }
        from = to + 1;
    }
    return row.name != nullptr && row.begin >= 0 && row.end >= 0;
}

// One whole line (without its line feed) ending at `streamEnd`: tabix skips comment lines and
// lines it cannot parse, and so does the index here.
void readIndexLine(IndexBuild& build, std::uint64_t streamEnd) {
    const std::string& line = build.line;
    if (!line.empty() && line[0] == build.conf.meta_char) {
        if (!build.seenRow) build.headerEnd = streamEnd;
        return;
    }
    RowInterval row;
    if (!parseRow(build.conf, line, row)) return;
    build.seenRow = true;
    build.pending.push_back({tidOf(build, row.name, row.nameLength), row.begin, row.end, streamEnd});
}

// The lines of the batch that starts at `batchStart` in the stream.
void readIndexLines(IndexBuild& build, const Batch& batch, std::uint64_t batchStart) {
    const char* text = batch.plain.data();
    std::size_t from = 0;
    while (from < batch.size) {
        const char* feed = static_cast<const char*>(std::memchr(text + from, '\n', batch.size - from));
        if (feed == nullptr) {
            build.carried.append(text + from, batch.size - from);
            return;
        }
        const std::size_t to = static_cast<std::size_t>(feed - text);
        build.line.assign(build.carried);
        build.line.append(text + from, to - from);
        build.carried.clear();
        readIndexLine(build, batchStart + to + 1);
        from = to + 1;
    }
}

// Where the written file stands: the compressed offset of each block by its number from 0, one
// more for the end of those written, and the uncompressed bytes they hold.
struct PackedStream {
    std::vector<std::uint64_t> blockStarts{0};
    std::uint64_t plainBytes = 0;
};

// The virtual offset of the uncompressed stream's byte `at`, as htslib's reader tells it: past
// the end of a block, the start of the next.
std::uint64_t virtualOffset(const PackedStream& stream, std::uint64_t at) {
    std::uint64_t block = at / BLOCK;
    std::uint64_t within = at % BLOCK;
    if (within != 0 && at == stream.plainBytes) ++block, within = 0;
    return (stream.blockStarts[block] << 16) | within;
}

bool pushPending(IndexBuild& build, const PackedStream& stream) {
    for (const IndexRow& row : build.pending) {
        if (build.unindexed) break;
        if (build.idx == nullptr) {
            build.idx = hts_idx_init(0, HTS_FMT_TBI, virtualOffset(stream, build.headerEnd), TBI_MIN_SHIFT, TBI_LEVELS);
            if (build.idx == nullptr) return false;
        }
        // Refused when the rows are not in order (or past what a .tbi can hold).
        if (hts_idx_push(build.idx, row.tid, row.begin, row.end, virtualOffset(stream, row.streamEnd), 1) < 0)
            build.unindexed = true;
    }
    build.pending.clear();
    return true;
}

// tabix's meta data: its configuration, then the contigs' names, each ended by a NUL, by tid.
void setIndexMeta(IndexBuild& build) {
    std::int32_t head[7] = {build.conf.preset, build.conf.sc, build.conf.bc, build.conf.ec,
                            build.conf.meta_char, build.conf.line_skip, 0};
    std::vector<std::uint8_t> meta(sizeof head);
    for (const std::string& name : build.names) {
        meta.insert(meta.end(), name.begin(), name.end());
        meta.push_back(0);
    }
    head[6] = static_cast<std::int32_t>(meta.size() - sizeof head);
    std::memcpy(meta.data(), head, sizeof head);
    hts_idx_set_meta(build.idx, static_cast<std::uint32_t>(meta.size()), meta.data(), 1);
}

bool saveIndex(IndexBuild& build, const PackedStream& stream, const std::string& packed, const std::string& name) {
    if (!pushPending(build, stream)) return false;
    if (build.unindexed) return true;
    if (build.idx == nullptr) {
        build.idx = hts_idx_init(0, HTS_FMT_TBI, virtualOffset(stream, build.headerEnd), TBI_MIN_SHIFT, TBI_LEVELS);
        if (build.idx == nullptr) return false;
    }
    if (hts_idx_finish(build.idx, virtualOffset(stream, stream.plainBytes)) != 0) return false;
    setIndexMeta(build);
    return hts_idx_save_as(build.idx, packed.c_str(), name.c_str(), HTS_FMT_TBI) == 0;
}

// Compresses the batch on `threads` threads, this one among them (after reading the batch's
// rows for the index, while the others compress).
bool compressBatch(Batch& batch, int threads, IndexBuild* build, std::uint64_t batchStart) {
    std::atomic<std::size_t> next{0};
    const std::size_t blocks = blocksOf(batch);
    const std::size_t helpers = std::min<std::size_t>(blocks, static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
    runOnThreads(static_cast<int>(helpers) + 1, [&](int t) {
        if (t == 0 && build != nullptr) readIndexLines(*build, batch, batchStart);
        compressBlocks(batch, next);
    });
    return !batch.failed;
}

bool writeBatch(std::FILE* out, const Batch& batch, PackedStream& stream) {
    const std::size_t blocks = blocksOf(batch);
    for (std::size_t b = 0; b < blocks; ++b) {
        if (std::fwrite(batch.packed[b].data(), 1, batch.packedSize[b], out) != batch.packedSize[b]) return false;
        stream.blockStarts.push_back(stream.blockStarts.back() + batch.packedSize[b]);
    }
    stream.plainBytes += batch.size;
    return true;
}

// BGZF's end-of-file marker: an empty block.
bool writeEnd(std::FILE* out) {
    std::uint8_t block[BGZF_MAX_BLOCK_SIZE];
    std::size_t size = sizeof block;
    return bgzf_compress(block, &size, "", 0, PACK_LEVEL) == 0 && std::fwrite(block, 1, size, out) == size;
}

// Every batch of `in` compressed into `out` ("#" first), the index's rows read on the way.
bool packStream(std::FILE* in, std::FILE* out, int threads, IndexBuild* build, PackedStream& stream) {
    const std::size_t batchBlocks = static_cast<std::size_t>(std::max(threads, 1)) * 4;
    Batch batch;
    batch.plain.resize(batchBlocks * BLOCK);
    batch.packed.assign(batchBlocks, std::vector<std::uint8_t>(BGZF_MAX_BLOCK_SIZE));
    batch.packedSize.assign(batchBlocks, 0);
    batch.plain[0] = '#';
    std::size_t start = 1;
    for (;;) {
        batch.size = start + std::fread(batch.plain.data() + start, 1, batch.plain.size() - start, in);
        start = 0;
        if (std::ferror(in)) return false;
        if (batch.size == 0) break;
        const std::uint64_t batchStart = stream.plainBytes;
        if (!compressBatch(batch, threads, build, batchStart) || !writeBatch(out, batch, stream)) return false;
        if (build != nullptr && !pushPending(*build, stream)) return false;
        if (batch.size < batch.plain.size()) break;
    }
    return writeEnd(out);
}

} // namespace

PackOutcome packTable(const std::string& plain, const std::string& packed, const TabixColumns& columns,
                      const std::string& indexName, int threads) {
    IndexBuild build;
    build.conf = tbx_conf_gff;
    build.conf.preset = columns.zeroBased ? TBX_GENERIC | TBX_UCSC : TBX_GENERIC;
    build.conf.sc = columns.seq;
    build.conf.bc = columns.begin;
    build.conf.ec = columns.end;
    build.conf.meta_char = '#';
    build.conf.line_skip = 0;
    IndexBuild* indexing = columns.seq > 0 ? &build : nullptr;
    std::FILE* in = std::fopen(plain.c_str(), "rb");
    std::FILE* out = in != nullptr ? std::fopen(packed.c_str(), "wb") : nullptr;
    PackedStream stream;
    // htslib's own messages stay unsaid: rows out of order are told by the caller.
    const htsLogLevel logLevel = hts_get_log_level();
    hts_set_log_level(HTS_LOG_OFF);
    bool done = out != nullptr && packStream(in, out, threads, indexing, stream);
    done = (out == nullptr || std::fclose(out) == 0) && done;
    if (in != nullptr) std::fclose(in);
    done = done && (indexing == nullptr || saveIndex(build, stream, packed, indexName));
    hts_set_log_level(logLevel);
    if (build.idx != nullptr) hts_idx_destroy(build.idx);
    if (!done) {
        std::remove(packed.c_str());
        std::remove(indexName.c_str());
        return PackOutcome::failed;
    }
    return indexing != nullptr && build.unindexed ? PackOutcome::outOfOrder : PackOutcome::packed;
}

} // namespace zelvora
