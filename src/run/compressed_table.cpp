#include "run/detail/compressed_table.hpp"

#include "base/console.hpp"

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

#include <htslib/bgzf.h>
#include <htslib/hts_log.h>
#include <htslib/tbx.h>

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

// The plain table at `plain` as BGZF at `packed`, its header line made a comment line; the
// header (without its line feed) in `header`.
bool packTable(const std::string& plain, const std::string& packed, int threads, std::string& header) {
    std::FILE* in = std::fopen(plain.c_str(), "rb");
    if (in == nullptr) return false;
    BGZF* out = bgzf_open(packed.c_str(), "w1");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    if (threads > 1) bgzf_mt(out, threads, 256);
    bool written = bgzf_write(out, "#", 1) == 1;
    std::vector<char> buffer(1 << 20);
    bool inHeader = true;
    std::size_t read = 0;
    while (written && (read = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
        if (inHeader) {
            const char* feed = static_cast<const char*>(std::memchr(buffer.data(), '\n', read));
            header.append(buffer.data(), feed != nullptr ? static_cast<std::size_t>(feed - buffer.data()) : read);
            inHeader = feed == nullptr;
        }
        written = bgzf_write(out, buffer.data(), read) == static_cast<ssize_t>(read);
    }
    written = written && !std::ferror(in);
    std::fclose(in);
    return bgzf_close(out) == 0 && written;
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
    std::string header;
    struct stat mode{};
    bool done = stat(table.tempName.c_str(), &mode) == 0 && packTable(table.tempName, packed, threads, header) &&
                chmod(packed.c_str(), mode.st_mode & 07777) == 0;
    const IndexColumns columns = columnsOf(header);
    const std::string indexTemp = packed + ".tbi";
    if (done && columns.seq > 0) {
        tbx_conf_t conf = tbx_conf_gff;
        conf.preset = zeroBased ? TBX_GENERIC | TBX_UCSC : TBX_GENERIC;
        conf.sc = columns.seq;
        conf.bc = columns.begin;
        conf.ec = columns.end;
        conf.meta_char = '#';
        conf.line_skip = 0;
        // htslib's own messages stay unsaid: a table out of order is told below.
        const htsLogLevel logLevel = hts_get_log_level();
        hts_set_log_level(HTS_LOG_OFF);
        const bool indexed = tbx_index_build3(packed.c_str(), indexTemp.c_str(), 0, threads, &conf) == 0;
        hts_set_log_level(logLevel);
        if (indexed) {
            index.tempName = indexTemp;
        } else if (rowsInOrder(table.tempName, columns)) {
            done = false;
        } else {
            std::remove(indexTemp.c_str());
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
