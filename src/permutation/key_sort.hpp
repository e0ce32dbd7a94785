// The ascending key sort of a shuffle, fast, yet with every tied key placed
// exactly where the plain exchange sort places it.
#pragma once

#include "input/tables.hpp"

namespace zelvora {

// Sorts key[1..n] ascending and carries order[1..n] along, with the result of the
// exchange sort "for i < j: if key[i] > key[j], exchange slots i and j" (equal keys
// never exchanged). n is at most MAX_INDIVIDUALS; keys are finite (never NaN).
void sortShuffleKeys(int n, float* key, int* order);

} // namespace zelvora
