#include "vcf/detail/header_samples.hpp"

#include <cstdlib>
#include <string_view>
#include <unordered_map>

#include <htslib/hts.h>
#include <htslib/kseq.h>
#include <htslib/kstring.h>

namespace zelvora {

namespace {

// The first name given twice among the tab-separated samples of a #CHROM line (after FORMAT).
DuplicateSample firstDuplicate(std::string_view line) {
    constexpr int FIRST_SAMPLE_FIELD = 10;
    std::unordered_map<std::string_view, long long> placeOf;
    int field = 1;
    long long place = 0;
    for (std::size_t start = 0; start <= line.size(); ++field) {
        std::size_t end = line.find('\t', start);
        if (end == std::string_view::npos) end = line.size();
        if (field >= FIRST_SAMPLE_FIELD) {
            const std::string_view name = line.substr(start, end - start);
            const auto [found, added] = placeOf.emplace(name, ++place);
            if (!added) return DuplicateSample{std::string(name), found->second, place};
        }
        start = end + 1;
    }
    return DuplicateSample{};
}

} // namespace

DuplicateSample duplicateSampleOf(const std::string& path) {
    htsFile* file = hts_open(path.c_str(), "r");
    if (file == nullptr) return DuplicateSample{};
    DuplicateSample duplicate;
    kstring_t line = {0, 0, nullptr};
    // Only a text header can be read this way; a BCF's first line is no #-line and ends the search.
    while (hts_getline(file, KS_SEP_LINE, &line) >= 0 && line.l > 0 && line.s[0] == '#') {
        if (std::string_view(line.s, line.l).rfind("#CHROM", 0) == 0) {
            duplicate = firstDuplicate(std::string_view(line.s, line.l));
            break;
        }
    }
    std::free(line.s);
    hts_close(file);
    return duplicate;
}

} // namespace zelvora
