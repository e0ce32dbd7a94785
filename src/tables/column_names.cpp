/*
 * Builds one header name per population: the name is cleaned byte by byte, then compared with
 * those given to lower-numbered populations and suffixed on a clash.
 */
#include "tables/detail/column_names.hpp"

#include <cstdio>
#include <cstring>

namespace zelvora {

namespace {

bool safeInName(char c) { return c > ' ' && c < 127 && c != '"' && c != '\''; }

bool taken(const FrequencyColumnNames& names, int before, const char* name) {
    for (int p = 1; p < before; ++p)
        if (std::strcmp(names[p].data(), name) == 0) return true;
    return false;
}

} // namespace

void frequencyColumnNames(int nPop, const PopNames& popName, FrequencyColumnNames& names) {
    if (names.size() < static_cast<std::size_t>(nPop) + 1) names.resize(static_cast<std::size_t>(nPop) + 1);
    for (int p = 1; p <= nPop; ++p) {
        char base[5 + POP_NAME_MAX + 1] = "freq_";
        int length = 5;
        for (int c = 0; c < POP_NAME_MAX && popName[p][c] != '\0'; ++c)
            base[length++] = safeInName(popName[p][c]) ? popName[p][c] : '_';
        base[length] = '\0';
        ColumnName& name = names[p];
        std::snprintf(name.data(), name.size(), "%s", base);
        // Each try starts again from base, so suffixes do not pile up: populations "a b", "a_b"
        // and "a'b" become freq_a_b, freq_a_b_2 and freq_a_b_3.
        for (int suffix = 2; taken(names, p, name.data()); ++suffix)
            std::snprintf(name.data(), name.size(), "%s_%d", base, suffix);
    }
}

} // namespace zelvora
