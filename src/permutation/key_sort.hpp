// The ascending key sort of a shuffle, fast, yet with every tied key placed
// exactly where the plain exchange sort places it.
#pragma once

#include "input/tables.hpp"

namespace zelvora {

// Sorts key[1..count] ascending and carries order[1..count] along, with the result of the
// exchange sort "for x < y: if key[x] > key[y], exchange slots x and y" (equal keys
// never exchanged). count is at most MAX_INDIVIDUALS; keys are finite (never NaN).
void sortShuffleKeys(int count, float* key, int* order);

} // namespace zelvora
