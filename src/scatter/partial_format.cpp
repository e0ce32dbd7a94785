/*
 * Reads a partial from top to bottom through one LineReader, which holds the current line, its
 * number and the digest of the header. The version is settled first because it decides which lines
 * follow; then come the part, the input digest, the range, the frame and the sites. What the
 * header says about the test, the windows and the pairs decides which later sections are expected.
 * The first line that does not fit ends the reading, leaving the reason in fault and the partial
 * only partly filled.
 */
#include "scatter/partial_format.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <sys/stat.h>

#include "base/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"
#include "scatter/part_block.hpp"
#include "scatter/detail/partial_lines.hpp"
#include "scatter/detail/partial_reading.hpp"

namespace zelvora {

namespace {

// "range all", or "range FROM TO": the share's edges, words of no blank.
bool readRange(LineReader& in, Partial& partial) {
    std::string_view rest;
    if (!keyedLine(in, "range", rest)) return false;
    // Leaves both edges empty, which is how readsShare tells a part that read the whole input.
    if (rest == "all") return true;
    const std::string_view from = takeWord(rest, ' ');
    const std::string_view to = takeWord(rest, ' ');
    // Exactly two words are taken: a missing edge or a third word is refused.
    if (from.empty() || to.empty() || !rest.empty()) return failAt(in, "the part's range expected (all, or FROM TO)");
    partial.rangeFrom = from;
    partial.rangeTo = to;
    return true;
}

} // namespace

bool readPartial(std::FILE* file, Partial& partial, PartialFault& fault, bool headerOnly) {
    fault = PartialFault{};
    LineReader in{file, fault};
    // Every count of the header is checked against what the file can hold; a stream's size is
    // not known, and its counts are checked against the lines as they come.
    struct stat info {};
    if (fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode)) in.fileBytes = info.st_size;
    partial = Partial{};
    std::string_view rest;
    if (!nextLine(in)) return false;
    rest = in.line;
    if (takeWord(rest, ' ') != PARTIAL_MAGIC || !parseInt(rest, partial.version, 0))
        return failAt(in, "not the first line of a partial (zelvora-partial VERSION)");
    // A well-formed first line with a version outside the range gets its own message, apart from
    // the one for a file that is no partial.
    if (partial.version < PARTIAL_FORMAT_OLDEST || partial.version > PARTIAL_FORMAT_VERSION) {
        fault = failureCutAt(PARTIAL_FAULT_MAX, EXIT_BAD_INPUT,
                             "it is of format version %d; this program reads versions %d to %d", partial.version,
                             PARTIAL_FORMAT_OLDEST, PARTIAL_FORMAT_VERSION);
        return false;
    }
    int part[2] = {};
    if (!keyedInts(in, "part", part, 2, 1)) return false;
    partial.part = part[0];
    partial.nParts = part[1];
    if (partial.part > partial.nParts || partial.nParts > PARTS_MAX)
        return failAt(in, "the part is past the number of parts, or they are more than a run is split into");
    if (!keyedLine(in, "input", rest)) return false;
    char* end = nullptr;
    // strtoull needs a terminated string, which a string_view does not promise.
    const std::string digest(rest);
    partial.inputDigest = std::strtoull(digest.c_str(), &end, 16);
    // Sixteen hex digits are exactly 64 bits, so the value cannot overflow, and end shows that the
    // whole word was used.
    if (digest.size() != 16 || end != digest.c_str() + digest.size()) return failAt(in, "the input's digest expected");
    // Older versions have no range line; their edges stay empty, as for a whole input.
    if (partial.version >= 5 && !readRange(in, partial)) return false;
    if (!readFrame(in, partial)) return false;
    partial.headerDigest = in.headerDigest;
    // Nothing past the frame is looked at in this case, so success says nothing about the sites or
    // the end of the file.
    if (headerOnly) return true;
    if (!readSites(in, partial)) return false;
    // This line opens the test's section, the pairs or the end, depending on the header.
    if (!nextLine(in)) return false;
    rest = in.line;
    const std::string_view section = takeWord(rest, ' ');
    if (partial.permutation) {
        int count = 0;
        if (section != "[permutation]" || !parseInt(rest, count, 1) || count != partial.nShuffles)
            return failAt(in, "the test's section expected, of the shuffles its header says");
        // Noted before the rows are read, since reading moves the line number on.
        partial.permutationLine = in.number;
        if (!readPermutation(in, partial)) return false;
        if (partial.windows && !readWindows(in, partial)) return false;
        // Steps past the test's sections, so that the code below finds its line already read, with
        // or without a test.
        if (!nextLine(in)) return false;
    }
    if (partial.pairs && (!readPairs(in, partial) || !nextLine(in))) return false;
    // A file cut short at a line's end fails here or earlier, for want of this word.
    if (in.line != "end") return failAt(in, "\"end\" expected");
    if (moreAfterLine(in)) return failAt(in, "more after the last line");
    return true;
}

} // namespace zelvora
