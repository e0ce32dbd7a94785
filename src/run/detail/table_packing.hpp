// A finished plain table packed into BGZF in one pass: its 64 KiB blocks compressed side by side
// on the run's threads, each on its own as BGZF allows, and written in order; with the blocks'
// sizes known as they are written, every row's virtual offset is known too, so the tabix index is
// built from the same pass rather than by reading the compressed file back.
#pragma once

#include <string>

namespace zelvora {

// Where tabix finds a row's contig and positions: 1-based columns, as its configuration counts.
struct TabixColumns {
    int seq = 0;   // 0: the table gets no index
    int begin = 0;
    int end = 0;
    bool zeroBased = false; // starts count from 0 (BED's intervals)
};

enum class PackOutcome {
    packed,     // the compressed table, and its index when one was asked for
    outOfOrder, // the compressed table, but its rows cannot be indexed (no index written)
    failed,     // nothing of either is left
};

// The plain table at `plain` as BGZF at `packed`, its header line made a comment line ("#"
// before it), at the level and in the blocks htslib's own writer makes; with `columns.seq` > 0
// the tabix index of it at `indexName`. `threads` compress at once.
PackOutcome packTable(const std::string& plain, const std::string& packed, const TabixColumns& columns,
                      const std::string& indexName, int threads);

} // namespace zelvora
