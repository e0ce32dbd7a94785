// The partials a gather reads: each opened only when it is a regular file, its header and frame
// read first for the check of the set, then read whole one at a time, in part order, and taken
// only when it is still the file whose header was checked.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

#include "scatter/gather.hpp"
#include "scatter/part_shares.hpp"
#include "scatter/partial_format.hpp"

namespace zelvora {

// What tells a file apart from another put under its name, or from itself once written to.
struct PartialFileState {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    long long modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
};

// The header and frame of every partial (headers[f] of names[f]) and the state of its file; the
// status when one cannot be read, whose reason is on the console.
int readHeaders(const std::vector<std::string>& names, std::vector<Partial>& headers,
                std::vector<PartialFileState>& states);

// The parts read whole in part order (names[byPart[k]] is part k), each copied into the run and
// let go, so that only one part's counts are held beside the run's tables; a file that is no
// longer the one read first (another file, or changed, or another header) is refused.
// Parts that read their shares are placed in the whole run as they are read (`placement`).
int gatherParts(const std::vector<std::string>& names, const std::vector<Partial>& headers,
                const std::vector<PartialFileState>& states, const std::vector<int>& byPart, GatheredRun& run,
                const SharePlacement* placement = nullptr);

// A checked set of parts that read their shares, placed in the whole run: their sites numbered on,
// their contigs one list, the run's title made of the title's ends and those contigs; each header
// placed. The status of a refusal (said) when the parts hold no site at all.
int placeSharedParts(std::vector<Partial>& headers, const std::vector<int>& byPart, SharePlacement& placement);

} // namespace zelvora
