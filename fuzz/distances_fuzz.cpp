// libFuzzer target: any bytes as a distances file, through its reader and, when it reads, the
// Mantel test of its populations with a few permutations (pairs' values made from the distances,
// so that every branch of the line's fit is reached).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "ibd/distance_file.hpp"
#include "ibd/mantel_permutations.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    char path[] = "/tmp/zelvora-distances-fuzz-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    zelvora::DistanceTable table;
    std::string fault;
    if (written && zelvora::readDistanceFile(path, table, fault) && table.count >= 2 && table.count <= 64) {
        zelvora::MantelPairs pairs;
        pairs.nPop = table.count;
        pairs.distance = table.distance;
        pairs.logDistance = (size % 2) == 1;
        const int nPairs = table.count * (table.count - 1) / 2;
        pairs.y.assign(static_cast<std::size_t>(nPairs) + 1, 0.0);
        for (int y = 1; y <= nPairs; ++y) pairs.y[static_cast<std::size_t>(y)] = table.distance[static_cast<std::size_t>(y) % table.distance.size()];
        zelvora::RandomStream stream = zelvora::seededStream(-2);
        zelvora::mantelTest(pairs, 5, stream);
    }
    unlink(path);
    return 0;
}
