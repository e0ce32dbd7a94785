#include "permutation/result_store.hpp"

#include <array>
#include <cstring>

#include "input/text_scan.hpp"
#include "permutation/result_format.hpp"
#include "permutation/scratch_files.hpp"

namespace zelvora {

namespace {

// One row of a result file: every site's field and the line feed.
using RowText = std::array<char, MAX_SITES * RESULT_FIELD_MAX + 1>;
RowText fstRowText;
RowText thetaRowText;

int formatRow(RowText& text, int nSites, const SiteValues& values) {
    int length = 0;
    for (int s = 1; s <= nSites; ++s) length += formatResultValue(text.data() + length, values[s]);
    text[length++] = '\n';
    return length;
}

constexpr int READ_CHUNK = 1 << 16;

// A result file read in large chunks and cut into words.
struct ResultReader {
    std::FILE* file;
    int begin;
    int end;
    bool ended;
    std::array<char, READ_CHUNK> text;
};

ResultReader fstReader;
ResultReader thetaReader;

void startReading(ResultReader& reader, std::FILE* file) {
    reader.file = file;
    reader.begin = reader.end = 0;
    reader.ended = false;
}

// Keeps the unread text, moved to the front, and appends the next chunk of the file.
bool refill(ResultReader& reader) {
    if (reader.ended) return false;
    const int kept = reader.end - reader.begin;
    std::memmove(reader.text.data(), reader.text.data() + reader.begin, static_cast<std::size_t>(kept));
    reader.begin = 0;
    reader.end = kept;
    std::size_t got = std::fread(reader.text.data() + kept, 1, static_cast<std::size_t>(READ_CHUNK - kept), reader.file);
    reader.end += static_cast<int>(got);
    if (got == 0) reader.ended = true;
    return got != 0;
}

bool readValue(ResultReader& reader, float& value) {
    for (;;) {
        while (reader.begin < reader.end && isBlank(reader.text[reader.begin])) ++reader.begin;
        if (reader.begin < reader.end) break;
        if (!refill(reader)) return false;
    }
    int at = reader.begin;
    for (;;) {
        while (at < reader.end && !isBlank(reader.text[at])) ++at;
        if (at < reader.end || reader.ended) break;
        // The word runs on into the next chunk.
        const int read = at - reader.begin;
        if (read == READ_CHUNK) break; // a word as long as a chunk is no value this program writes
        const bool more = refill(reader);
        at = reader.begin + read;
        if (!more) break;
    }
    const int length = at - reader.begin;
    const char* word = reader.text.data() + reader.begin;
    reader.begin = at;
    return parseResultValue(word, length, value);
}

} // namespace

bool openResultStore(ResultStore& store) {
    store.thetaFile = openScratchFile();
    // Not tried after a failure, which would leave errno to this one.
    store.fstFile = store.thetaFile == nullptr ? nullptr : openScratchFile();
    return store.fstFile != nullptr;
}

void writeResultRow(ResultStore& store, int nSites, const SiteValues& fst, const SiteValues& theta) {
    // Built whole and written at once: one call per file and shuffle.
    const int fstLength = formatRow(fstRowText, nSites, fst);
    const int thetaLength = formatRow(thetaRowText, nSites, theta);
    std::fwrite(fstRowText.data(), 1, static_cast<std::size_t>(fstLength), store.fstFile);
    std::fwrite(thetaRowText.data(), 1, static_cast<std::size_t>(thetaLength), store.thetaFile);
}

bool resultRowsWritten(ResultStore& store) {
    return std::fflush(store.fstFile) == 0 && std::fflush(store.thetaFile) == 0 && std::ferror(store.fstFile) == 0 &&
           std::ferror(store.thetaFile) == 0;
}

bool readResultColumns(ResultStore& store, int nSites, ResultColumns& columns) {
    std::rewind(store.fstFile);
    std::rewind(store.thetaFile);
    startReading(fstReader, store.fstFile);
    startReading(thetaReader, store.thetaFile);
    for (int n = 1; n <= N_PERMUTATIONS; ++n) {
        for (int s = 1; s <= nSites; ++s) {
            if (!readValue(fstReader, columns.fst[s][n])) return false;
            if (!readValue(thetaReader, columns.theta[s][n])) return false;
        }
    }
    return true;
}

} // namespace zelvora
