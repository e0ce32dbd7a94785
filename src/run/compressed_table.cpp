#include "run/detail/compressed_table.hpp"

#include "base/console.hpp"
#include "run/detail/table_packing.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace zelvora {

namespace {

// The 1-based columns tabix reads, from the header's names; seq 0 when there is no chrom column
// or no position.
struct IndexColumns {
    int seq = 0;
    int begin = 0;
    int end = 0;
};

IndexColumns columnsOf(const std::string& header) {
    IndexColumns columns;
    int number = 0;
    std::size_t from = 0;
    while (from <= header.size()) {
        std::size_t to = header.find('\t', from);
        if (to == std::string::npos) to = header.size();
        const std::string name = header.substr(from, to - from);
        ++number;
        if (name == "chrom" && columns.seq == 0) columns.seq = number;
        if (name == "position" && columns.begin == 0) columns.begin = columns.end = number;
        if (name == "start" && columns.begin == 0) columns.begin = number;
        if (name == "end" && columns.end == 0) columns.end = number;
        from = to + 1;
    }
    if (columns.begin == 0 || columns.end == 0) columns.seq = 0;
    return columns;
}

// The table's header line, without its line feed.
std::string headerOf(const std::string& plain) {
    std::ifstream in(plain);
    std::string header;
    std::getline(in, header);
    return header;
}

// The field of a tab-separated line, by its number from 1.
std::string fieldOf(const std::string& line, int number) {
    std::size_t from = 0;
    for (int k = 1; k < number && from != std::string::npos; ++k) {
        from = line.find('\t', from);
        if (from != std::string::npos) ++from;
    }
    if (from == std::string::npos) return "";
    return line.substr(from, line.find('\t', from) - from);
}

// True when the rows' contigs are each together and their starts in order, as an index needs
// (the windows of a BED file keep the file's order, which may be any).
bool rowsInOrder(const std::string& plain, const IndexColumns& columns) {
    std::ifstream in(plain);
    std::string line, chrom;
    std::getline(in, line);
    std::set<std::string> done;
    long long begin = -1;
    while (std::getline(in, line)) {
        const std::string seq = fieldOf(line, columns.seq);
        const long long start = std::atoll(fieldOf(line, columns.begin).c_str());
        if (seq != chrom) {
            if (!done.insert(seq).second) return false;
            chrom = seq;
        } else if (start < begin) {
            return false;
        }
        begin = start;
    }
    return true;
}

} // namespace

bool compressedTableName(const std::string& name) {
    return name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0;
}

bool compressTable(const WholeFile& table, bool zeroBased, int threads, TableIndex& index) {
    index = TableIndex{};
    if (!compressedTableName(table.name) || table.stream) return true;
    index.name = table.name + ".tbi";
    const std::string packed = table.tempName + ".bgzf";
    const std::string indexTemp = packed + ".tbi";
    const IndexColumns columns = columnsOf(headerOf(table.tempName));
    TabixColumns tabix;
    tabix.seq = columns.seq;
    tabix.begin = columns.begin;
    tabix.end = columns.end;
    tabix.zeroBased = zeroBased;
    struct stat mode{};
    bool done = stat(table.tempName.c_str(), &mode) == 0;
    const PackOutcome outcome = done ? packTable(table.tempName, packed, tabix, indexTemp, threads) : PackOutcome::failed;
    done = outcome != PackOutcome::failed && chmod(packed.c_str(), mode.st_mode & 07777) == 0;
    if (done && outcome == PackOutcome::packed && columns.seq > 0) {
        index.tempName = indexTemp;
    } else if (done && outcome == PackOutcome::outOfOrder) {
        // Rows in order that the index still refused are a failure (memory, a position past a
        // .tbi's reach), not the table's order.
        if (rowsInOrder(table.tempName, columns)) {
            done = false;
        } else {
            consoleMessage("The rows of %s are not in position order: it is compressed without an index",
                           table.name.c_str());
        }
    }
    done = done && std::rename(packed.c_str(), table.tempName.c_str()) == 0;
    if (done) return true;
    std::remove(packed.c_str());
    std::remove(indexTemp.c_str());
    index.tempName.clear();
    return false;
}

bool nameTableIndex(TableIndex& index) {
    // An index an earlier table left would answer for rows this one does not have.
    if (index.tempName.empty()) return index.name.empty() || std::remove(index.name.c_str()) == 0 || errno == ENOENT;
    const bool named = std::rename(index.tempName.c_str(), index.name.c_str()) == 0;
    if (!named) std::remove(index.tempName.c_str());
    index.tempName.clear();
    return named;
}

void discardTableIndex(TableIndex& index) {
    if (!index.tempName.empty()) std::remove(index.tempName.c_str());
    index.tempName.clear();
}

void addTableToCommit(FileCommit& commit, WholeFile& table, bool written, bool zeroBased, int threads) {
    const auto index = std::make_shared<TableIndex>();
    CommitSteps steps;
    steps.finished = [&table, zeroBased, threads, index] { return compressTable(table, zeroBased, threads, *index); };
    steps.named = [index] { return nameTableIndex(*index); };
    steps.done = [index] { discardTableIndex(*index); };
    addToCommit(commit, table, written, std::move(steps));
}

} // namespace zelvora
