#include "permutation/key_sort.hpp"

#include <array>
#include <cstdint>

#include "numeric/float_sort_bits.hpp"

namespace zelvora {

// The contract: sortShuffleKeys leaves key[1..count] and order[1..count] exactly as the plain
// exchange sort "for x < y: if key[x] > key[y], exchange slots x and y" leaves them, ties (+0
// and -0 among them) included, since where a tied key goes decides which string a label gets;
// only the time differs, about O(count) on a shuffle's keys instead of O(count^2).
// tests/permutation/key_sort_test.cpp checks it against that literal sort, bit for bit.

// How the exchange sort places tied keys. Pass x scans slots x+1..count with a running minimum
// that starts as the key in slot x; each strictly smaller key it meets is exchanged with it,
// so every strict running minimum moves on to the slot of the next one and the last one (the
// first smallest key) ends in slot x. Two consequences make the result cheap to reproduce:
//  1. Take the keys <= v, in slot order. Whether one of them is a running minimum does not
//     depend on the larger keys before it, and the larger keys only pass between the slots of
//     such minima, so on this subsequence the passes act exactly as the exchange sort of the
//     subsequence alone would.
//  2. In that subsequence the keys equal to v are the largest: one of them moves only when it
//     stands at the front (slot x), and then it goes to the first place behind it that holds a
//     smaller key. Once the front has reached the first of them, the tied keys therefore form
//     one block right behind the front; each pass turns the block by one (its first key to its
//     end), and the block takes in every tied key it reaches, until the passes that place the
//     smaller keys are done.
// So a stable sort gives every key its slot, and each run of equal keys is then put in the
// exchange sort's order by replaying its block, in O(count) per run.

namespace {

// Keys of a shuffle are uniform in (0, 1): spread over about as many buckets as keys, one
// stable pass puts each near its place, and an insertion pass finishes the order.
constexpr int MIN_BUCKETS = 2048;
constexpr int SLOT_BITS = 32; // an item: the key's sortable bits, then its slot

// At least as many buckets as keys, so that the insertion pass stays short for any count; the
// number of buckets changes only the time, never the order.
int bucketCount(int count) {
    int buckets = MIN_BUCKETS;
    while (buckets < count) buckets *= 2;
    return buckets;
}

void sizeScratch(KeySortScratch& scratch, int count) {
    const std::size_t slots = static_cast<std::size_t>(count) + 1;
    if (scratch.keyBefore.size() >= slots) return;
    scratch.keyBefore.resize(slots);
    scratch.orderBefore.resize(slots);
    scratch.itemOf.resize(slots);
    scratch.bucketOf.resize(slots);
    scratch.items.resize(slots);
    scratch.tiedSlot.resize(slots);
    scratch.tiedPosition.resize(slots);
    scratch.block.resize(slots);
}

// Never decreases with the key, so the buckets come in key order; keys outside [0, 1) share
// the end buckets and are left to the insertion pass.
int bucket(float key, int buckets) {
    const float scaled = key * static_cast<float>(buckets);
    if (!(scaled >= 1.0f)) return 0;
    if (scaled >= static_cast<float>(buckets)) return buckets - 1;
    return static_cast<int>(scaled);
}

// Fills items with slots 1..count in ascending key order; equal keys keep slot order.
void stableSortByKey(int count, KeySortScratch& scratch) {
    std::vector<float>& keyBefore = scratch.keyBefore;
    std::vector<std::uint64_t>& itemOf = scratch.itemOf;
    std::vector<int>& bucketOf = scratch.bucketOf;
    std::vector<std::uint64_t>& items = scratch.items;
    std::vector<int>& bucketStart = scratch.bucketStart;
    const int buckets = bucketCount(count);
    bucketStart.assign(static_cast<std::size_t>(buckets) + 1, 0);
    for (int x = 1; x <= count; ++x) {
        itemOf[x] = static_cast<std::uint64_t>(sortableBits(keyBefore[x])) << SLOT_BITS | static_cast<std::uint32_t>(x);
        bucketOf[x] = bucket(keyBefore[x], buckets);
        ++bucketStart[static_cast<std::size_t>(bucketOf[x]) + 1];
    }
    for (int bucketNo = 1; bucketNo <= buckets; ++bucketNo) bucketStart[bucketNo] += bucketStart[bucketNo - 1];
    for (int x = 1; x <= count; ++x) items[static_cast<std::size_t>(bucketStart[bucketOf[x]]++)] = itemOf[x];
    for (int t = 1; t < count; ++t) {
        const std::uint64_t item = items[t];
        int u = t;
        for (; u > 0 && item < items[u - 1]; --u) items[u] = items[u - 1];
        items[u] = item;
    }
}

int slotOf(std::uint64_t item) { return static_cast<int>(item & 0xffffffffu); }

// Places the g keys equal to v in slots first..first+g-1 as the exchange sort does.
void placeTiedKeys(int count, int first, int g, float v, float* key, int* order, KeySortScratch& scratch) {
    const std::vector<float>& keyBefore = scratch.keyBefore;
    const std::vector<int>& orderBefore = scratch.orderBefore;
    std::vector<int>& tiedSlot = scratch.tiedSlot;
    std::vector<int>& tiedPosition = scratch.tiedPosition;
    std::vector<int>& block = scratch.block;
    int position = 0; // place among the keys <= v
    int found = 0;
    for (int x = 1; x <= count; ++x) {
        if (!(keyBefore[x] <= v)) continue;
        ++position;
        if (keyBefore[x] == v) {
            tiedSlot[found] = x;
            tiedPosition[found] = position;
            ++found;
        }
    }
    const int smaller = first - 1; // passes that place a smaller key
    int head = 0, size = 0, taken = 0;
    for (int pass = tiedPosition[0]; pass <= smaller; ++pass) {
        // The block fills the places pass..pass+size-1 and takes in the tied keys right behind it.
        while (taken < g && tiedPosition[taken] == pass + size) block[(head + size++) % g] = tiedSlot[taken++];
        // Its front key jumps past the block to the first smaller key: the block turns by one.
        int front = block[head];
        head = (head + 1) % g;
        block[(head + size - 1) % g] = front;
    }
    while (taken < g) block[(head + size++) % g] = tiedSlot[taken++];
    for (int t = 0; t < g; ++t) {
        int x = block[(head + t) % g];
        key[first + t] = keyBefore[x];
        order[first + t] = orderBefore[x];
    }
}

} // namespace

void sortShuffleKeys(int count, float* key, int* order) {
    KeySortScratch scratch;
    sortShuffleKeys(count, key, order, scratch);
}

void sortShuffleKeys(int count, float* key, int* order, KeySortScratch& scratch) {
    if (count < 2) return;
    sizeScratch(scratch, count);
    std::vector<float>& keyBefore = scratch.keyBefore;
    std::vector<int>& orderBefore = scratch.orderBefore;
    for (int x = 1; x <= count; ++x) {
        keyBefore[x] = key[x];
        orderBefore[x] = order[x];
    }
    stableSortByKey(count, scratch);
    const std::vector<std::uint64_t>& items = scratch.items;
    bool tied = false;
    for (int t = 0; t < count; ++t) {
        const int x = slotOf(items[t]);
        key[t + 1] = keyBefore[x];
        order[t + 1] = orderBefore[x];
        tied = tied || (t > 0 && key[t + 1] == key[t]);
    }
    if (!tied) return; // distinct keys have one ascending order only
    // Equal keys (+0 and -0 among them) stand together now; only their order is left to settle.
    for (int first = 1; first < count;) {
        int last = first;
        while (last < count && key[last + 1] == key[first]) ++last;
        if (last > first) placeTiedKeys(count, first, last - first + 1, key[first], key, order, scratch);
        first = last + 1;
    }
}

} // namespace zelvora
