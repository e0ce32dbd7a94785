// A partial's sections read and checked: the block's sites and their allele counts, the test's
// results, the part's windows and pairs.
#include "scatter/detail/partial_reading.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "base/genotype_codes.hpp"
#include "numeric/undefined_value.hpp"

namespace zelvora {

namespace {

// Alleles are numbered from 1, because cell[0] holds the scored individuals. -1 is returned for a
// letter that is not among them.
int alleleOfLetter(char letter) {
    for (int k = 1; k <= N_ALLELES; ++k)
        if (ALLELE_LETTERS[k] == letter) return k;
    return -1;
}

// A cell as writeCell writes it, of at most `sampleSize` individuals, as diploid genotypes give
// it: two copies per scored individual, an allele's heterozygotes among its copies and the rest of
// them in pairs (its homozygotes).
bool parseCell(std::string_view word, int sampleSize, int* cell) {
    // An empty word fails here, so a row with too few cells is refused as well. "0" alone is a
    // complete cell: nobody scored, no copies.
    if (!parseInt(takeWord(word, ','), cell[0], 0) || cell[0] > sampleSize) return false;
    long long copies = 0;
    while (!word.empty()) {
        std::string_view item = takeWord(word, ',');
        // An empty item, as between two commas, has to be caught here: substr(1) below would throw
        // on an empty view.
        const int k = item.empty() ? -1 : alleleOfLetter(item[0]);
        // The cell must come in zeroed. A copies slot that is not 0 means the letter was met
        // before, so "4,A4,A4" is refused; the least of 1 for copies below keeps this test
        // reliable.
        if (k < 0 || cell[k] != 0) return false;
        std::string_view number = item.substr(1);
        const std::string_view copiesText = takeWord(number, '+');
        if (!parseInt(copiesText, cell[k], 1)) return false;
        // A reference and not a copy: parseInt on the next line fills this slot, and the
        // comparison after it must see the new number. Without a "+" the slot stays 0.
        const int& carriers = cell[N_ALLELES + k];
        if (!number.empty() && (!parseInt(number, cell[N_ALLELES + k], 1) || carriers > cell[k])) return false;
        // In "38,A60+12,G16+12" A leaves 60 - 12 = 48 copies, 24 homozygotes, and G leaves 16 - 12
        // = 4 copies, 2 homozygotes. An odd remainder would be half a homozygote.
        if ((cell[k] - carriers) % 2 != 0) return false;
        copies += cell[k];
    }
    // The same cell has 60 + 16 = 76 copies, twice its 38 individuals. The sum is a long long
    // because counts that each fit an int may not do so together.
    return copies == 2 * static_cast<long long>(cell[0]);
}

} // namespace

// Needs the frame read first: the block's bounds, the contigs, the populations and their sample
// sizes all come from there. Sites are indexed from 0 within the block, populations and contigs
// from 1.
bool readSites(LineReader& in, Partial& partial) {
    const int nBlock = blockSites(partial);
    const std::size_t cells = static_cast<std::size_t>(partial.nPop) + 1;
    // contigName has an unused slot 0 when there are contigs and is empty when there are none.
    // Without contigs this is therefore -1, which is why the tests below ask for "> 0" or take the
    // maximum with 0.
    const int nContigs = static_cast<int>(partial.contigName.size()) - 1;
    if (!sectionLine(in, "[sites]", nBlock)) return false;
    partial.sitePos.assign(static_cast<std::size_t>(nBlock), 0);
    if (nContigs > 0) partial.contigOf.assign(static_cast<std::size_t>(nBlock), 0);
    // The zeros matter: parseCell recognises a repeated allele by a slot that is not 0, and it
    // does not touch the slots of alleles the cell leaves out.
    partial.counts.assign(static_cast<std::size_t>(nBlock) * cells * ALLELE_CELL, 0);
    for (int b = 0; b < nBlock; ++b) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        int contig = 0;
        // Any int will do as a position. The contig must be 0 when the partial has no contigs and
        // may not be 0 when it has: with 3 contigs, 1 to 3 pass; with none, only 0 does.
        if (!parseInt(takeWord(rest, '\t'), partial.sitePos[static_cast<std::size_t>(b)], std::numeric_limits<int>::min()) ||
            !parseInt(takeWord(rest, '\t'), contig, 0) || contig > std::max(nContigs, 0) || (nContigs > 0) != (contig > 0))
            return failAt(in, "a site's position and contig expected");
        if (nContigs > 0) partial.contigOf[static_cast<std::size_t>(b)] = contig;
        for (int p = 1; p <= partial.nPop; ++p) {
            // Each site takes nPop + 1 cells, the first unused so that p serves as the index. With
            // 3 populations, site 2 and population 1 are at cell 2 * 4 + 1 = 9, that is at int 9 *
            // ALLELE_CELL.
            int* const cell = partial.counts.data() + (static_cast<std::size_t>(b) * cells + static_cast<std::size_t>(p)) * ALLELE_CELL;
            if (!parseCell(takeWord(rest, '\t'), partial.sampleSize[static_cast<std::size_t>(p)], cell))
                return failAt(in, "a population's allele counts expected");
        }
        if (!rest.empty()) return failAt(in, "more cells than populations");
    }
    return true;
}

// The section's own line must have been read already: the first line taken here is the first
// site's row. After the rows come [maxima] and then the seconds, in the order writePartial gives
// them.
bool readPermutation(LineReader& in, Partial& partial) {
    const int nBlock = blockSites(partial);
    for (std::vector<float>* points : {&partial.fst95, &partial.fst99, &partial.theta95, &partial.theta99})
        points->assign(static_cast<std::size_t>(nBlock), 0.0f);
    partial.fstAtLeast.assign(static_cast<std::size_t>(nBlock), 0);
    partial.thetaAtLeast.assign(static_cast<std::size_t>(nBlock), 0);
    for (int b = 0; b < nBlock; ++b) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        const std::size_t at = static_cast<std::size_t>(b);
        if (!parseFloat(takeWord(rest, '\t'), partial.fst95[at]) || !parseFloat(takeWord(rest, '\t'), partial.fst99[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.theta95[at]) || !parseFloat(takeWord(rest, '\t'), partial.theta99[at]))
            return failAt(in, "a site's points expected");
        // No count can exceed the shuffles that were run. -1 is accepted too, as a mark distinct
        // from a count of 0.
        if (!parseInt(takeWord(rest, '\t'), partial.fstAtLeast[at], -1) || partial.fstAtLeast[at] > partial.nShuffles ||
            !parseInt(takeWord(rest, '\t'), partial.thetaAtLeast[at], -1) || partial.thetaAtLeast[at] > partial.nShuffles ||
            !rest.empty())
            return failAt(in, "a site's counts of shuffles expected");
    }
    if (!sectionLine(in, "[maxima]", partial.nShuffles)) return false;
    // Shuffles are numbered from 1, so slot 0 is never read from the file and keeps -1, the least
    // value parseMaximum accepts.
    partial.maxFst.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    partial.maxTheta.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    for (int n = 1; n <= partial.nShuffles; ++n) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        if (!parseMaximum(takeWord(rest, '\t'), partial.maxFst[static_cast<std::size_t>(n)]) ||
            !parseMaximum(takeWord(rest, '\t'), partial.maxTheta[static_cast<std::size_t>(n)]) || !rest.empty())
            return failAt(in, "a shuffle's maxima expected (numbers of -1 or more)");
    }
    std::string_view rest;
    if (!keyedLine(in, "seconds", rest)) return false;
    // The whole rest of the line is parsed as one number, so a second word after the seconds is
    // refused as well.
    return (parseLong(rest, partial.testSeconds) && partial.testSeconds >= 0 &&
            partial.testSeconds <= PARTIAL_SECONDS_MAX) ||
           failAt(in, "the test's seconds expected (a century at most)");
}

// The part's windows: per window its points and counts, then per shuffle their maxima.
bool readWindows(LineReader& in, Partial& partial) {
    // Unlike readPermutation, this reads its section's line itself. Rows are stored from index 0
    // in the part's own order, not under the window's number in the run.
    const int nOwn = partWindows(partial);
    if (!sectionLine(in, "[windows]", nOwn)) return false;
    for (std::vector<float>* points :
         {&partial.windowFst95, &partial.windowFst99, &partial.windowTheta95, &partial.windowTheta99})
        points->assign(static_cast<std::size_t>(nOwn), 0.0f);
    partial.windowFstAtLeast.assign(static_cast<std::size_t>(nOwn), 0);
    partial.windowThetaAtLeast.assign(static_cast<std::size_t>(nOwn), 0);
    for (int b = 0; b < nOwn; ++b) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        const std::size_t at = static_cast<std::size_t>(b);
        if (!parseFloat(takeWord(rest, '\t'), partial.windowFst95[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.windowFst99[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.windowTheta95[at]) ||
            !parseFloat(takeWord(rest, '\t'), partial.windowTheta99[at]))
            return failAt(in, "a window's points expected");
        if (!parseInt(takeWord(rest, '\t'), partial.windowFstAtLeast[at], -1) ||
            partial.windowFstAtLeast[at] > partial.nShuffles ||
            !parseInt(takeWord(rest, '\t'), partial.windowThetaAtLeast[at], -1) ||
            partial.windowThetaAtLeast[at] > partial.nShuffles || !rest.empty())
            return failAt(in, "a window's counts of shuffles expected");
    }
    // The maxima go by shuffle and not by window, so even a part without a window of its own has
    // nShuffles rows here.
    if (!sectionLine(in, "[window-maxima]", partial.nShuffles)) return false;
    partial.windowMaxFst.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    partial.windowMaxTheta.assign(static_cast<std::size_t>(partial.nShuffles) + 1, -1.0f);
    for (int n = 1; n <= partial.nShuffles; ++n) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        if (!parseMaximum(takeWord(rest, '\t'), partial.windowMaxFst[static_cast<std::size_t>(n)]) ||
            !parseMaximum(takeWord(rest, '\t'), partial.windowMaxTheta[static_cast<std::size_t>(n)]) || !rest.empty())
            return failAt(in, "a shuffle's window maxima expected (numbers of -1 or more)");
    }
    return true;
}

// The part's pairs, from the section's line already read: per pair its sites, theta and Fst(w),
// and with the test its points and count.
bool readPairs(LineReader& in, Partial& partial) {
    // in.line must still be the [pairs] line when this is called, with nothing read since. header
    // is a second view of it, so cutting words off leaves in.line as it was.
    const int nOwn = partPairs(partial);
    std::string_view header = in.line;
    int count = 0;
    if (takeWord(header, ' ') != "[pairs]" || !parseInt(header, count, 0) || count != nOwn)
        return failAt(in, "the pairs' section expected, of the pairs its header says");
    const std::size_t size = static_cast<std::size_t>(nOwn);
    partial.pairSites.assign(size, 0);
    partial.pairTheta.assign(size, 0.0);
    partial.pairFst.assign(size, 0.0);
    // Sized whatever the version is: rows older than version 4 fill these columns with UNDEFINED,
    // so their length always matches the pairs.
    for (std::vector<double>* column :
         {&partial.pairHudsonNum, &partial.pairHudsonDen, &partial.pairThetaSe, &partial.pairHudsonSe})
        column->assign(size, 0.0);
    partial.pairHudsonAtLeast.assign(partial.permutation ? size : 0, 0);
    if (partial.permutation) {
        partial.pairTheta95.assign(size, 0.0);
        partial.pairTheta99.assign(size, 0.0);
        partial.pairThetaAtLeast.assign(size, 0);
    }
    for (std::size_t at = 0; at < size; ++at) {
        if (!nextLine(in)) return false;
        std::string_view rest = in.line;
        // The bound is the sites of the whole run, not those of the part's block.
        if (!parseInt(takeWord(rest, '\t'), partial.pairSites[at], 0) || partial.pairSites[at] > partial.nSites ||
            !parseDouble(takeWord(rest, '\t'), partial.pairTheta[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairFst[at]))
            return failAt(in, "a pair's sites, theta and Fst(w) expected");
        // A row's width depends on the version and the test. It begins with 3 fields, and the test
        // adds these 3; version 4 adds four sums and errors, then one more count with the test.
        // That makes 7 or 11 fields from version 4 on, and 3 or 6 before.
        if (partial.permutation &&
            (!parseDouble(takeWord(rest, '\t'), partial.pairTheta95[at]) ||
             !parseDouble(takeWord(rest, '\t'), partial.pairTheta99[at]) ||
             !parseInt(takeWord(rest, '\t'), partial.pairThetaAtLeast[at], -1) ||
             partial.pairThetaAtLeast[at] > partial.nShuffles))
            return failAt(in, "a pair's points and count of shuffles expected");
        // Before version 4 a pair's row ends there: no Hudson's Fst, no standard errors.
        if (partial.version < 4) {
            for (std::vector<double>* column :
                 {&partial.pairHudsonNum, &partial.pairHudsonDen, &partial.pairThetaSe, &partial.pairHudsonSe})
                (*column)[at] = UNDEFINED;
            // -1 goes with the undefined sums above; a 0 would read as a test in which no shuffle
            // counted.
            if (partial.permutation) partial.pairHudsonAtLeast[at] = -1;
        } else if (!parseDouble(takeWord(rest, '\t'), partial.pairHudsonNum[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairHudsonDen[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairThetaSe[at]) ||
            !parseDouble(takeWord(rest, '\t'), partial.pairHudsonSe[at]))
            return failAt(in, "a pair's Hudson sums and standard errors expected");
        // Read only after the four columns, because the writer puts this count last in the row.
        if (partial.version >= 4 && partial.permutation &&
            (!parseInt(takeWord(rest, '\t'), partial.pairHudsonAtLeast[at], -1) ||
             partial.pairHudsonAtLeast[at] > partial.nShuffles))
            return failAt(in, "a pair's count of shuffles for Hudson's Fst expected");
        if (!rest.empty()) return failAt(in, "more fields than a pair's");
        // A pair is tested when its theta is defined, and only then.
        if (partial.permutation && std::isnan(partial.pairTheta[at]) != (partial.pairThetaAtLeast[at] < 0))
            return failAt(in, "a pair's count of shuffles is -1 where its theta is defined, or the other way round");
    }
    return true;
}

} // namespace zelvora
