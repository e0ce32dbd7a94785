#include "permutation/thresholds.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "numeric/heap_sort.hpp"
#include "numeric/undefined_value.hpp"
#include "permutation/result_format.hpp"

namespace zelvora {

namespace {

// The values of every site in every shuffle, read back in one sequential pass over each file.
using SiteColumns = Slots<Slots<float, N_PERMUTATIONS>, MAX_SITES>; // [site][shuffle]
SiteColumns fstColumns;
SiteColumns thetaColumns;

constexpr int READ_CHUNK = 1 << 16;

// White space as fscanf skips it before a number.
constexpr std::array<bool, 256> IS_BLANK = [] {
    std::array<bool, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\v', '\f', '\r'}) table[c] = true;
    return table;
}();

bool isBlank(char c) { return IS_BLANK[static_cast<unsigned char>(c)]; }

// A result file read in large chunks and cut into words; a word never spans a refill.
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

// The next number of the file, read as fscanf "%f" reads the words this program writes.
bool readResultValue(ResultReader& reader, float& value) {
    for (;;) {
        while (reader.begin < reader.end && isBlank(reader.text[reader.begin])) ++reader.begin;
        if (reader.begin < reader.end) break;
        if (!refill(reader)) return false;
    }
    int at = reader.begin;
    for (;;) {
        while (at < reader.end && !isBlank(reader.text[at])) ++at;
        if (at < reader.end || reader.ended) break;
        const int read = at - reader.begin;
        if (read == READ_CHUNK) break; // a word as long as a chunk is no value
        const bool more = refill(reader);
        at = reader.begin + read;
        if (!more) break;
    }
    const int length = at - reader.begin;
    const char* word = reader.text.data() + reader.begin;
    reader.begin = at;
    return parseResultValue(word, length, value);
}

// Both files from their start, value by value in turn, as the site passes read them.
bool readResultColumns(PermutationResults& results, int nSites) {
    startReading(fstReader, results.fstFile);
    startReading(thetaReader, results.thetaFile);
    for (int p = 1; p <= N_PERMUTATIONS; ++p) {
        for (int j = 1; j <= nSites; ++j) {
            if (!readResultValue(fstReader, fstColumns[j][p])) return false;
            if (!readResultValue(thetaReader, thetaColumns[j][p])) return false;
        }
    }
    for (int j = 1; j <= nSites; ++j) {
        results.fstRow[j] = fstColumns[j][N_PERMUTATIONS];
        results.thetaRow[j] = thetaColumns[j][N_PERMUTATIONS];
    }
    return true;
}

// Unsigned order of these bits is the numeric order of the floats (negatives reversed).
std::uint32_t sortableBits(float value) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

float fromSortableBits(std::uint32_t bits) {
    return std::bit_cast<float>((bits & 0x80000000u) != 0 ? bits & 0x7fffffffu : ~bits);
}

constexpr int DIGIT_BITS = 11;
constexpr int DIGIT_VALUES = 1 << DIGIT_BITS;
constexpr int DIGITS = 3; // 33 bits cover the 32
std::array<std::uint32_t, N_PERMUTATIONS> sortBits;
std::array<std::uint32_t, N_PERMUTATIONS> sortSpare;

// Ascending LSD radix sort of values[0..n-1], n at most N_PERMUTATIONS, no NaN.
void radixSortValues(int n, float* values) {
    std::array<std::array<int, DIGIT_VALUES>, DIGITS> counts{};
    for (int i = 0; i < n; ++i) {
        sortBits[i] = sortableBits(values[i]);
        for (int d = 0; d < DIGITS; ++d) ++counts[d][(sortBits[i] >> (DIGIT_BITS * d)) & (DIGIT_VALUES - 1)];
    }
    std::uint32_t* from = sortBits.data();
    std::uint32_t* to = sortSpare.data();
    for (int d = 0; d < DIGITS; ++d) {
        const int shift = DIGIT_BITS * d;
        std::array<int, DIGIT_VALUES>& start = counts[d];
        if (n == 0 || start[(from[0] >> shift) & (DIGIT_VALUES - 1)] == n) continue; // one digit for all
        int sum = 0;
        for (int& c : start) {
            const int count = c;
            c = sum;
            sum += count;
        }
        for (int i = 0; i < n; ++i) to[start[(from[i] >> shift) & (DIGIT_VALUES - 1)]++] = from[i];
        std::swap(from, to);
    }
    for (int i = 0; i < n; ++i) values[i] = fromSortableBits(from[i]);
}

} // namespace

void writeResultValue(std::FILE* file, double value) {
    char field[RESULT_FIELD_MAX];
    std::fwrite(field, 1, static_cast<std::size_t>(formatResultValue(field, value)), file);
}

void sortShuffleValues(int n, float* values) {
    int numbers = 0;
    bool positiveZero = false;
    bool negativeZero = false;
    for (int i = 1; i <= n; ++i) {
        float value = values[i];
        if (std::isnan(value)) continue;
        values[++numbers] = value;
        if (value == 0.0f) (std::signbit(value) ? negativeZero : positiveZero) = true;
    }
    for (int i = numbers + 1; i <= n; ++i) values[i] = std::numeric_limits<float>::quiet_NaN();
    // Equal numbers are equal bit for bit, save +0 and -0: any sort then leaves the same bits
    // in every slot, and only with both zeros present does the heapsort's own placing count.
    if ((positiveZero && negativeZero) || numbers > N_PERMUTATIONS) heapSort(numbers, values);
    else radixSortValues(numbers, values + 1);
}

bool computeSiteThresholds(PermutationResults& results) {
    const int nSites = siteList.nSites;
    std::printf("Obtaining 95%% and 99%% limits for Fst and Theta\n");
    std::rewind(results.fstFile);
    std::rewind(results.thetaFile);
    for (int s = 1; s <= nSites; ++s) {
        std::printf("\nFor seg. site: %i (%i of %i)\n", siteList.sitePos[s], s, nSites);
        std::printf("....Reading....\n");
        // One pass over both files serves every site: each value is read once, not nSites times.
        if (s == 1 && !readResultColumns(results, nSites)) return false;
        results.fstColumn = fstColumns[s];
        results.thetaColumn = thetaColumns[s];
        std::printf("....sorting....\n");
        sortShuffleValues(N_PERMUTATIONS, results.fstColumn.data());
        sortShuffleValues(N_PERMUTATIONS, results.thetaColumn.data());
        results.theta95[s] = results.thetaColumn[RANK_95];
        results.theta99[s] = results.thetaColumn[RANK_99];
        results.fst95[s] = results.fstColumn[RANK_95];
        results.fst99[s] = results.fstColumn[RANK_99];
    }
    return true;
}

// Single-precision values widen to double for printing; NaN prints as the one marker.
static double shown(float value) { return printable(static_cast<double>(value)); }

void writePermutationReport(std::FILE* outFile, PermutationResults& results) {
    const int nSites = siteList.nSites;
    std::fprintf(outFile, "\npermutations completed: %i \n", N_PERMUTATIONS);
    std::fprintf(outFile, "seg.site#     OFst          95%% Fst      99%% Fst\n");
    for (int s = 1; s <= nSites; ++s)
        std::fprintf(outFile, "   %4i    %8.4f       %8.4f   %8.4f\n", siteList.sitePos[s],
                     printable(siteResults.obsFst[s]), shown(results.fst95[s]), shown(results.fst99[s]));
    std::fprintf(outFile, "seg.site#    OTheta         95%% Theta 99%% Theta\n");
    for (int s = 1; s <= nSites; ++s)
        std::fprintf(outFile, "   %4i    %8.4f       %8.4f   %8.4f\n", siteList.sitePos[s],
                     printable(siteResults.obsTheta[s]), shown(results.theta95[s]), shown(results.theta99[s]));
    sortShuffleValues(N_PERMUTATIONS, results.maxFst.data());
    sortShuffleValues(N_PERMUTATIONS, results.maxTheta.data());
    std::fprintf(outFile, "Experimentwise thresholds (Churchill and Doerge, 1994)\n");
    std::fprintf(outFile, "                     Fst    Theta\n");
    std::fprintf(outFile, "Threshold for a=5%%  %8.4f   %8.4f\n", shown(results.maxFst[RANK_95]),
                 shown(results.maxTheta[RANK_95]));
    std::fprintf(outFile, "Threshold for a=1%%  %8.4f   %8.4f\n", shown(results.maxFst[RANK_99]),
                 shown(results.maxTheta[RANK_99]));
}

} // namespace zelvora
