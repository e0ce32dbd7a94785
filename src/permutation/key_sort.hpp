// The ascending key sort of a shuffle, fast, yet with every tied key placed
// exactly where the plain exchange sort places it.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvora {

// The working room of the sort, sized by the largest count it has sorted: one per caller (a
// thread), kept from one shuffle to the next.
struct KeySortScratch {
    std::vector<float> keyBefore;
    std::vector<int> orderBefore;
    std::vector<std::uint64_t> itemOf;
    std::vector<int> bucketOf;
    std::vector<int> bucketStart;
    std::vector<std::uint64_t> items; // ascending: by key, equal keys by slot
    std::vector<int> tiedSlot;        // the tied keys' slots, in slot order
    std::vector<int> tiedPosition;    // their places among the keys <= v
    std::vector<int> block;           // ring buffer: the turning block of tied keys
};

// Sorts key[1..count] ascending and carries order[1..count] along, with the result of the
// exchange sort "for x < y: if key[x] > key[y], exchange slots x and y" (equal keys
// never exchanged). Keys are finite (never NaN).
void sortShuffleKeys(int count, float* key, int* order, KeySortScratch& scratch);

// The same with a scratch of its own.
void sortShuffleKeys(int count, float* key, int* order);

} // namespace zelvora
