// A table whose name ends in ".gz": written as plain text like any table, then, once complete
// under its temporary name, compressed with BGZF and, where it has a chrom column and positions
// (a position, or a start and an end), given a tabix index beside it. The header line is kept as
// a comment line ("#chrom ..."), which `tabix -H` shows.
#pragma once

#include <string>

#include "base/file_commit.hpp"
#include "base/whole_file.hpp"

namespace zelvora {

// True when the table's name asks for a compressed table.
bool compressedTableName(const std::string& name);

// The table's index, from its compression to its naming: made under a temporary name, renamed
// beside the table once the table has its name.
struct TableIndex {
    std::string tempName; // empty: no index (not compressed, no chrom column, rows out of order)
    std::string name;     // the table's name + ".tbi"; empty when not compressed
};

// Replaces the finished table's temporary file (finishWholeFile done) by its BGZF compression on
// `threads` threads, and makes its index when its columns allow one; `zeroBased` says that its
// start column counts from 0 (BED's intervals). Nothing for a name without ".gz". False, with
// nothing of the compression left, when a step fails.
bool compressTable(const WholeFile& table, bool zeroBased, int threads, TableIndex& index);

// Once the table has its name: its index takes its own, or, for a compressed table without one,
// an index of that name an earlier table left is removed. False when that fails.
bool nameTableIndex(TableIndex& index);

// Removes what there is of an index not named.
void discardTableIndex(TableIndex& index);

// Adds a table written in full (`written`) to `commit`: a ".gz" table is compressed and indexed
// once every file of the commit is finished, and its index named right after it.
void addTableToCommit(FileCommit& commit, WholeFile& table, bool written, bool zeroBased, int threads);

} // namespace zelvora
