#include "run/detail/shuffle_notes.hpp"

#include <cstdio>

namespace zelvora {

namespace {

// The false discovery rate the README's recipes read the q-values at.
constexpr long long Q_LEVEL_INVERSE = 20; // 1 / 0.05

} // namespace

std::string tooFewShufflesNote(long long nShuffles, long long nTests, const char* what) {
    const long long needed = nTests * Q_LEVEL_INVERSE - 1;
    if (nShuffles >= needed) return "";
    char text[320];
    std::snprintf(text, sizeof text,
                  "note: %lld shuffles are too few for the q-values of %lld %s: one reaches q <= 0.05 on its own "
                  "only when shuffles + 1 >= %s / 0.05 (--shuffles %lld)",
                  nShuffles, nTests, what, what, needed);
    return text;
}

} // namespace zelvora
