// A partial written line by line (docs/partial-format.md).
#include "scatter/partial_format.hpp"

#include <cinttypes>
#include <cmath>
#include <vector>

#include "base/genotype_codes.hpp"
#include "scatter/detail/partial_reading.hpp"

namespace zelvora {

namespace {

// Lower case only, since hexValue in the reader refuses "A" to "F".
constexpr char HEX_DIGITS[] = "0123456789abcdef";

// Text of any bytes as "LENGTH HEX": a title or a name may hold blanks, tabs or any other byte.
void writeBytes(std::FILE* file, const char* key, const std::string& bytes) {
    // The key may itself hold several words, such as "population 12": it goes out as it is, before
    // the length.
    std::fprintf(file, "%s %zu", key, bytes.size());
    // Empty bytes are written as the length 0 alone, which parseBytes accepts with no digits after
    // it.
    if (!bytes.empty()) std::fputc(' ', file);
    // unsigned char is needed: with a signed char, a byte of 128 or more would be negative and
    // "byte >> 4" would index before the digits.
    for (unsigned char byte : bytes) {
        std::fputc(HEX_DIGITS[byte >> 4], file);
        std::fputc(HEX_DIGITS[byte & 15], file);
    }
    std::fputc('\n', file);
}

// In hexadecimal, every bit of the float; "nan" for an undefined value.
void writeFloat(std::FILE* file, float value) {
    // The word is written by hand because printf may print a NaN with a sign or in another form,
    // while parseDouble knows only "nan". As an example of the other branch, 0.5 is commonly
    // written "0x1p-1".
    if (std::isnan(value))
        std::fputs("nan", file);
    else
        std::fprintf(file, "%a", static_cast<double>(value));
}

// A double the same way: every bit of a value the gather writes as computed.
void writeDouble(std::FILE* file, double value) {
    if (std::isnan(value))
        std::fputs("nan", file);
    else
        std::fprintf(file, "%a", value);
}

// The scored individuals, then each allele carried as its letter and copies, with "+" and its
// heterozygotes when there are any, separated by commas ("38,A60+12,G16+12").
void writeCell(std::FILE* file, const int* cell) {
    // cell[0] is the scored individuals, cell[k] the copies of allele k and cell[N_ALLELES + k]
    // its heterozygotes. parseCell reads the same layout back, so the two must change together.
    std::fprintf(file, "%d", cell[0]);
    for (int k = 1; k <= N_ALLELES; ++k) {
        // Alleles nobody carries are left out; the reader finds their slots already at 0.
        if (cell[k] == 0 && cell[N_ALLELES + k] == 0) continue;
        std::fprintf(file, ",%c%d", ALLELE_LETTERS[k], cell[k]);
        if (cell[N_ALLELES + k] != 0) std::fprintf(file, "+%d", cell[N_ALLELES + k]);
    }
}

void writeWindowSections(std::FILE* file, const Partial& partial) {
    const int nOwn = partWindows(partial);
    std::fprintf(file, "[windows] %d\n", nOwn);
    for (int b = 0; b < nOwn; ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        // Every point is followed by a tab, so the two counts after them need none in front.
        for (float point :
             {partial.windowFst95[at], partial.windowFst99[at], partial.windowTheta95[at], partial.windowTheta99[at]}) {
            writeFloat(file, point);
            std::fputc('\t', file);
        }
        std::fprintf(file, "%d\t%d\n", partial.windowFstAtLeast[at], partial.windowThetaAtLeast[at]);
    }
    // Written even when the part has no windows, since readWindows expects a row for each shuffle.
    // Numbering starts at 1, as slot 0 belongs to no shuffle.
    std::fprintf(file, "[window-maxima] %d\n", partial.nShuffles);
    for (int n = 1; n <= partial.nShuffles; ++n) {
        writeFloat(file, partial.windowMaxFst[static_cast<std::size_t>(n)]);
        std::fputc('\t', file);
        writeFloat(file, partial.windowMaxTheta[static_cast<std::size_t>(n)]);
        std::fputc('\n', file);
    }
}

// The order of the fields is the one readPairs takes them in: sites, theta, Fst(w), the test's
// three, the four columns of version 4, and the count for Hudson's Fst last.
void writePairsSection(std::FILE* file, const Partial& partial) {
    const int nOwn = partPairs(partial);
    std::fprintf(file, "[pairs] %d\n", nOwn);
    for (int b = 0; b < nOwn; ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        std::fprintf(file, "%d\t", partial.pairSites[at]);
        writeDouble(file, partial.pairTheta[at]);
        std::fputc('\t', file);
        writeDouble(file, partial.pairFst[at]);
        if (partial.permutation) {
            std::fputc('\t', file);
            writeDouble(file, partial.pairTheta95[at]);
            std::fputc('\t', file);
            writeDouble(file, partial.pairTheta99[at]);
            std::fprintf(file, "\t%d", partial.pairThetaAtLeast[at]);
        }
        // These four are written with or without the test. For pairs read from a version before 4
        // they are undefined and come out as "nan".
        for (const std::vector<double>* column :
             {&partial.pairHudsonNum, &partial.pairHudsonDen, &partial.pairThetaSe, &partial.pairHudsonSe}) {
            std::fputc('\t', file);
            writeDouble(file, (*column)[at]);
        }
        if (partial.permutation) std::fprintf(file, "\t%d", partial.pairHudsonAtLeast[at]);
        std::fputc('\n', file);
    }
}

void writeRegions(std::FILE* file, const BedIntervals& regions) {
    std::fprintf(file, "regions %d\n", regions.count());
    for (int b = 1; b <= regions.count(); ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        std::fprintf(file, "region %" PRId64 " %" PRId64 " ", regions.start[at], regions.end[at]);
        // The name's bytes end the line: the chrom's are written as a key of their own would be.
        std::string chrom = std::to_string(regions.chrom[at].size()) + " ";
        // For the chrom "chr1" and the name "ex" from 100 to 200 the line is "region 100 200 4
        // 63687231 2 6578". An empty chrom gives "0" and two blanks, so the reader still finds an
        // empty word of digits between the length and the name.
        for (unsigned char byte : regions.chrom[at]) {
            chrom += HEX_DIGITS[byte >> 4];
            chrom += HEX_DIGITS[byte & 15];
        }
        writeBytes(file, chrom.c_str(), regions.name[at]);
    }
}


} // namespace

// The order of the lines is part of the format: the reader asks for each key in turn and refuses
// any other. From "options" to the regions it must match readFrame, and then the section readers.
bool writePartial(std::FILE* file, const Partial& partial) {
    std::fprintf(file, "%s %d\n", PARTIAL_MAGIC, PARTIAL_FORMAT_VERSION);
    std::fprintf(file, "part %d %d\n", partial.part, partial.nParts);
    std::fprintf(file, "input %016" PRIx64 "\n", partial.inputDigest);
    if (readsShare(partial))
        std::fprintf(file, "range %s %s\n", partial.rangeFrom.c_str(), partial.rangeTo.c_str());
    else
        std::fprintf(file, "range all\n");
    std::fprintf(file, "options %s\n", partial.options.c_str());
    // 0 shuffles is how the file says that there was no test: readFrame sets permutation from this
    // number alone.
    std::fprintf(file, "test %d\n", partial.permutation ? partial.nShuffles : 0);
    std::fprintf(file, "sites %d %d %d\n", partial.nSites, partial.firstSite, partial.lastSite);
    if (partial.windows)
        std::fprintf(file, "windows %s %d %d %d %d\n", partial.windowRule.c_str(), partial.minSites, partial.nWindows,
                     partial.firstWindow, partial.lastWindow);
    else
        std::fprintf(file, "windows none\n");
    if (partial.pairs)
        std::fprintf(file, "pairs %d %d %d\n", partial.nPairs, partial.firstPair, partial.lastPair);
    else
        std::fprintf(file, "pairs none\n");
    writeBytes(file, "title", partial.title);
    if (readsShare(partial)) writeBytes(file, "title-end", partial.titleEnd);
    std::fprintf(file, "records %d\n", partial.nLines);
    std::fprintf(file, "populations %d\n", partial.nPop);
    for (int p = 1; p <= partial.nPop; ++p) {
        char key[32];
        std::snprintf(key, sizeof key, "population %d", partial.sampleSize[static_cast<std::size_t>(p)]);
        writeBytes(file, key, partial.popName[static_cast<std::size_t>(p)]);
    }
    // The names have an unused slot 0, so 2 contigs make a size of 3. An empty list is tested
    // first, as its size less 1 would wrap around.
    const int nContigs = partial.contigName.empty() ? 0 : static_cast<int>(partial.contigName.size()) - 1;
    std::fprintf(file, "contigs %d\n", nContigs);
    for (int c = 1; c <= nContigs; ++c) {
        const std::size_t at = static_cast<std::size_t>(c);
        // Lengths may be absent or fewer than the names; 0 is then written in their place.
        const std::string key = "contig " + std::to_string(at < partial.contigLength.size() ? partial.contigLength[at] : 0);
        writeBytes(file, key.c_str(), partial.contigName[at]);
    }
    writeBytes(file, "preamble", partial.preamble);
    // The same condition on the rule decides in readRegions whether these lines are expected.
    if (partial.windows && partial.windowRule == "regions") writeRegions(file, partial.regions);
    const int nBlock = blockSites(partial);
    const std::size_t cells = static_cast<std::size_t>(partial.nPop) + 1;
    std::fprintf(file, "[sites] %d\n", nBlock);
    // The allele counts are either held for the whole block in counts, or fetched site by site
    // through cellsOfSite. In the second case this buffer for one site, laid out as a site is in
    // counts, is all that is allocated.
    std::vector<int> siteCells(partial.counts.empty() ? cells * ALLELE_CELL : 0);
    for (int b = 0; b < nBlock; ++b) {
        const std::size_t at = static_cast<std::size_t>(b);
        std::fprintf(file, "%d\t%d", partial.sitePos[at], partial.contigOf.empty() ? 0 : partial.contigOf[at]);
        const int* const site = partial.counts.empty() ? siteCells.data() : partial.counts.data() + at * cells * ALLELE_CELL;
        // The buffer is shared by all the sites and not cleared in between, so cellsOfSite has to
        // set every slot written below, zeros included.
        if (partial.counts.empty()) partial.cellsOfSite(at, siteCells.data());
        for (int p = 1; p <= partial.nPop; ++p) {
            std::fputc('\t', file);
            writeCell(file, site + static_cast<std::size_t>(p) * ALLELE_CELL);
        }
        std::fputc('\n', file);
    }
    if (partial.permutation) {
        std::fprintf(file, "[permutation] %d\n", partial.nShuffles);
        for (int b = 0; b < nBlock; ++b) {
            const std::size_t at = static_cast<std::size_t>(b);
            for (float point : {partial.fst95[at], partial.fst99[at], partial.theta95[at], partial.theta99[at]}) {
                writeFloat(file, point);
                std::fputc('\t', file);
            }
            std::fprintf(file, "%d\t%d\n", partial.fstAtLeast[at], partial.thetaAtLeast[at]);
        }
        std::fprintf(file, "[maxima] %d\n", partial.nShuffles);
        for (int n = 1; n <= partial.nShuffles; ++n) {
            writeFloat(file, partial.maxFst[static_cast<std::size_t>(n)]);
            std::fputc('\t', file);
            writeFloat(file, partial.maxTheta[static_cast<std::size_t>(n)]);
            std::fputc('\n', file);
        }
        std::fprintf(file, "seconds %lld\n", partial.testSeconds);
        // Windows get sections only with the test: without it, the header's line is all the file
        // says of them.
        if (partial.windows) writeWindowSections(file, partial);
    }
    if (partial.pairs) writePairsSection(file, partial);
    // Marks a complete file; one cut short lacks it.
    std::fprintf(file, "end\n");
    // The stream remembers an earlier write error, so one test here covers all the calls above.
    // Bytes still in its buffer go out at the flush or close, whose own result the caller has to
    // look at.
    return std::ferror(file) == 0;
}

} // namespace zelvora
