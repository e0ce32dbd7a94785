// Isolation by distance in a run (--distances): the file read and checked before anything is
// written, matched to the run's populations, and the Mantel test of the pairs once their values
// are known, in the report's summary and on the console.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "ibd/distance_file.hpp"
#include "ibd/mantel_permutations.hpp"
#include "pairs/pair_values.hpp"

namespace zelvora {

struct IbdRun {
    std::string path;              // empty: no test
    bool logDistance = false;
    DistanceTable table;
    std::vector<double> distance;  // the run's populations', [(p - 1) * nPop + (q - 1)]
    MantelResult result;
};

inline bool ibdAsked(const IbdRun& ibd) { return !ibd.path.empty(); }

// Reads the file and finds each of the run's populations in it (names[p - 1]; a population the
// file does not have is refused, one the run does not have is passed over); the failure,
// EXIT_BAD_INPUT with one line that names the file and its line, if any.
Failure readRunDistances(IbdRun& ibd, const std::vector<std::string>& names);

// Before the input is read: a distances file that is a folder or cannot be opened is refused at
// once, with the line and status its read would give after the whole input; nothing when it
// opens or none is named (`path` empty).
Failure checkDistancesFile(const std::string& path);

// The Mantel test with the run's permutations drawn from `stream` (the pairs' stream once every
// pair has drawn its shuffles); the result in `ibd`, each pair's distance in the pairs' table.
void testRunIsolation(IbdRun& ibd, PairsResults& pairs, int nShuffles, RandomStream stream);

// The pairs' stream of `seed` past every pair's shuffles, for a run that did not draw them
// itself (a gather): each pair's n1 + n2 keys per shuffle taken and let go.
RandomStream streamAfterPairs(const PairsResults& pairs, int nShuffles, int seed);

// The report's last line and the console's.
void writeIsolationLines(std::FILE* report, const IbdRun& ibd);

} // namespace zelvora
