#include "permutation/result_columns.hpp"

#include <array>
#include <cstring>

#include "permutation/result_format.hpp"
#include "run/text_scan.hpp"

namespace zelvora {

namespace {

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

bool readResultColumns(std::FILE* fstFile, std::FILE* thetaFile, int nSites, ResultColumns& columns) {
    startReading(fstReader, fstFile);
    startReading(thetaReader, thetaFile);
    for (int p = 1; p <= N_PERMUTATIONS; ++p) {
        for (int s = 1; s <= nSites; ++s) {
            if (!readValue(fstReader, columns.fst[s][p])) return false;
            if (!readValue(thetaReader, columns.theta[s][p])) return false;
        }
    }
    return true;
}

} // namespace zelvora
