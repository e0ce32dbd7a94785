/*
 * Cuts the bit planes of two populations out of the planes of the whole run. pairMembers lists the
 * pair's individuals in run order, and that order fixes the bit positions: bit i of a pair's plane
 * belongs to member[i]. slicePairPlanes turns the list into stretches and moves each plane's bits
 * with bitsFrom and addBits, so the members must be listed before it is called.
 */
#include "pairs/detail/pair_planes.hpp"

#include <algorithm>
#include <bit>

namespace zelvora {

namespace {

// A stretch of consecutive individuals of the run, and where it starts in the pair.
struct Stretch {
    int from;   // the run's individual, 0-based
    int to;     // the pair's individual, 0-based
    int length;
};

// Populations are runs of records, so a pair is two stretches, copied 64 bits at a time.
std::vector<Stretch> stretchesOf(const PairMembers& members) {
    std::vector<Stretch> stretches;
    const int n = static_cast<int>(members.member.size());
    for (int i = 0; i < n; ++i) {
        if (!stretches.empty()) {
            Stretch& last = stretches.back();
            // The next individual follows the last stretch without a gap: members 3, 4, 5, 9, 10
            // give {3, 0, 3} and {9, 3, 2}.
            if (last.from + last.length == members.member[static_cast<std::size_t>(i)]) {
                ++last.length;
                continue;
            }
        }
        stretches.push_back({members.member[static_cast<std::size_t>(i)], i, 1});
    }
    return stretches;
}

// The `count` (1..64) bits of `words` from bit `at` on, the first in bit 0.
std::uint64_t bitsFrom(const std::uint64_t* words, int at, int count) {
    const int word = at / 64, shift = at % 64;
    std::uint64_t bits = words[word] >> shift;
    // The next word is read only when the bits cross into it: at shift 60 with count 10, four bits
    // come from this word and six from the next.
    if (shift != 0 && shift + count > 64) bits |= words[word + 1] << (64 - shift);
    // Shifting a 64-bit value by 64 is undefined, so a full word is returned unmasked.
    return count == 64 ? bits : bits & ((std::uint64_t{1} << count) - 1);
}

void addBits(std::uint64_t* words, int at, int count, std::uint64_t bits) {
    const int word = at / 64, shift = at % 64;
    // Bits are only ORed in, so the target must start at zero and `bits` must hold nothing above
    // `count`, as bitsFrom ensures.
    words[word] |= bits << shift;
    if (shift != 0 && shift + count > 64) words[word + 1] |= bits >> (64 - shift);
}

} // namespace

void pairMembers(const std::vector<std::uint16_t>& labelOf, int p1, int p2, PairMembers& members) {
    members = PairMembers{};
    members.p1 = p1;
    members.p2 = p2;
    for (std::size_t i = 0; i < labelOf.size(); ++i) {
        if (labelOf[i] != p1 && labelOf[i] != p2) continue;
        // Label 1 goes to p1 whichever population comes first in the run.
        const bool first = labelOf[i] == p1;
        members.member.push_back(static_cast<int>(i));
        members.label.push_back(first ? 1 : 2);
        ++(first ? members.n1 : members.n2);
    }
}

void slicePairPlanes(const GenotypePlanes& all, const PairMembers& members, GenotypePlanes& pair) {
    const int nPair = static_cast<int>(members.member.size());
    startPlanes(pair, nPair, all.nSites);
    const std::vector<Stretch> stretches = stretchesOf(members);
    const std::size_t fromWords = static_cast<std::size_t>(all.nWords);
    const std::size_t toWords = static_cast<std::size_t>(pair.nWords);
    std::vector<std::uint64_t> plane(toWords);
    for (int s = 1; s <= all.nSites; ++s) {
        const std::size_t first = all.firstPlane[static_cast<std::size_t>(s)];
        const int nPlanes = planesAt(all, s);
        std::size_t next = pair.firstPlane.back();
        for (int q = 0; q < nPlanes; ++q) {
            const std::uint64_t* const from = all.bits.data() + (first + static_cast<std::size_t>(q)) * fromWords;
            std::fill(plane.begin(), plane.end(), 0);
            for (const Stretch& stretch : stretches)
                for (int done = 0; done < stretch.length; done += 64) {
                    const int count = std::min(64, stretch.length - done);
                    addBits(plane.data(), stretch.to + done, count, bitsFrom(from, stretch.from + done, count));
                }
            int total = 0;
            for (std::uint64_t word : plane) total += std::popcount(word);
            // A plane with no bit set among the pair's individuals is dropped, so a site may keep
            // fewer planes than in the run.
            if (total == 0) continue;
            pair.planeCode.push_back(all.planeCode[first + static_cast<std::size_t>(q)]);
            pair.bits.insert(pair.bits.end(), plane.begin(), plane.end());
            pair.planeTotal.push_back(total);
            ++next;
        }
        // Pushed even for a site left without planes, so that site numbers stay those of the run.
        pair.firstPlane.push_back(next);
        ++pair.nSites;
    }
    pair.unknownChars = 0;
}

} // namespace zelvora
