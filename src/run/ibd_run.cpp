/*
 * Takes a file of distances between populations through to a Mantel test of isolation by distance.
 * The path can be checked early; the table is then read and reordered into a square matrix in the
 * run's own population order, kept in the IbdRun. The test reads that matrix and leaves its result
 * there for the closing report line, so reading, testing and writing must follow in that order.
 */
#include "run/detail/ibd_run.hpp"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/exit_status.hpp"
#include "base/console.hpp"
#include "numeric/undefined_value.hpp"
#include "pairs/pair_shuffles.hpp"

namespace zelvora {

Failure checkDistancesFile(const std::string& path) {
    if (path.empty()) return {};
    std::error_code error;
    // On Linux fopen can open a folder for reading, so folders are refused first. With the error
    // code the check does not throw: a missing path gives false and fopen supplies the reason.
    if (std::filesystem::is_directory(path, error))
        return failureOf(EXIT_BAD_INPUT, "The distances file %s: it is a folder", path.c_str());
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr)
        return failureOf(EXIT_BAD_INPUT, "The distances file %s: it cannot be opened: %s", path.c_str(),
                         std::strerror(errno));
    std::fclose(file);
    return {};
}

Failure readRunDistances(IbdRun& ibd, const std::vector<std::string>& names) {
    std::string fault;
    if (!readDistanceFile(ibd.path, ibd.table, fault))
        return failureOf(EXIT_BAD_INPUT, "The distances file %s: %s", ibd.path.c_str(), fault.c_str());
    const std::size_t nPop = names.size();
    std::vector<std::size_t> row(nPop);
    for (std::size_t p1 = 0; p1 < nPop; ++p1) {
        // The first entry of that name wins; populations only the file has are ignored.
        std::size_t at = 0;
        while (at < ibd.table.name.size() && ibd.table.name[at] != names[p1]) ++at;
        if (at == ibd.table.name.size())
            return failureOf(EXIT_BAD_INPUT, "The distances file %s: it has no population %s", ibd.path.c_str(),
                             names[p1].c_str());
        row[p1] = at;
    }
    const std::size_t count = static_cast<std::size_t>(ibd.table.count);
    ibd.distance.assign(nPop * nPop, 0.0);
    for (std::size_t p1 = 0; p1 < nPop; ++p1)
        for (std::size_t p2 = 0; p2 < nPop; ++p2) {
            // With names B, A and a file listing A, B, C, row is {1, 0}: B to A is read from 1 * 3
            // + 0 = 3 and stored at 0 * 2 + 1 = 1.
            const double d = ibd.table.distance[row[p1] * count + row[p2]];
            // The diagonal is exempt, so a population's 0 to itself refuses nothing.
            if (ibd.logDistance && p1 != p2 && !(d > 0))
                return failureOf(EXIT_BAD_INPUT,
                                 "The distances file %s: the distance of %s to %s is 0, which has no log (--ibd-log)",
                                 ibd.path.c_str(), names[p1].c_str(), names[p2].c_str());
            ibd.distance[p1 * nPop + p2] = d;
        }
    return {};
}

RandomStream streamAfterPairs(const PairsResults& pairs, int nShuffles, int seed) {
    RandomStream stream = pairsStream(seed);
    // Moves past the pairs' draws, so that the Mantel permutations do not reuse them.
    skipAllPairDraws(stream, pairs, nShuffles);
    return stream;
}

void testRunIsolation(IbdRun& ibd, PairsResults& pairs, int nShuffles, RandomStream stream) {
    const std::size_t nPop = static_cast<std::size_t>(pairs.nPop);
    // Pairs and populations count from 1, so slot 0 stays unused; the matrix counts from 0. Among
    // 4 populations, pair (2, 3) reads 1 * 4 + 2 = 6. The distances kept here are never logged.
    pairs.distance.assign(static_cast<std::size_t>(pairs.nPairs) + 1, 0.0);
    for (int y = 1; y <= pairs.nPairs; ++y) {
        const PairValues& pair = pairs.pair[static_cast<std::size_t>(y)];
        pairs.distance[static_cast<std::size_t>(y)] =
            ibd.distance[static_cast<std::size_t>(pair.p1 - 1) * nPop + static_cast<std::size_t>(pair.p2 - 1)];
    }
    ibd.result = mantelTest(mantelPairs(pairs, ibd.distance, ibd.logDistance), nShuffles, stream);
}

void writeIsolationLines(std::FILE* report, const IbdRun& ibd) {
    const MantelResult& m = ibd.result;
    char text[400];
    std::snprintf(text, sizeof text,
                  "Isolation by distance (Mantel test, %d pairs, %s distances): theta/(1-theta) = %.6g %+.6g %s; "
                  "r = %.6f, p = %.6f (%d permutations)",
                  m.nPairs, ibd.table.kind, printable(m.intercept), printable(m.slope),
                  ibd.logDistance ? "log(distance)" : "distance", printable(m.r), printable(m.p), m.nPermutations);
    std::fprintf(report, "%s\n", text);
    consoleMessage("%s", text);
}

} // namespace zelvora
