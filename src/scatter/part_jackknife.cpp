/*
 * Writes the rule of the standard errors' blocks as one word of an options line, and reads the
 * rule back from such a line. Both directions share the same two key strings, so what the one
 * writes the other finds.
 */
#include "scatter/part_jackknife.hpp"

#include <cstdlib>
#include <string_view>

namespace zelvora {

namespace {

// The '=' belongs to the key and keeps the two apart: "jackknife-block-bp=500" does not start with
// "jackknife-block=".
constexpr std::string_view SITES_WORD = "jackknife-block=";
constexpr std::string_view BP_WORD = "jackknife-block-bp=";

} // namespace

std::string jackknifeOptions(const JackknifeRule& rule) {
    if (rule.blockSites > 0) return " " + std::string(SITES_WORD) + std::to_string(rule.blockSites);
    if (rule.blockBp > 0) return " " + std::string(BP_WORD) + std::to_string(rule.blockBp);
    return {};
}

JackknifeRule jackknifeRuleOfOptions(const std::string& options) {
    JackknifeRule rule;
    std::string_view rest = options;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        // The options line was checked the same in every part; its numbers are the program's own.
        const std::string value(word.substr(word.find('=') + 1));
        if (word.starts_with(SITES_WORD)) rule.blockSites = std::atoi(value.c_str());
        if (word.starts_with(BP_WORD)) rule.blockBp = std::atoll(value.c_str());
    }
    return rule;
}

} // namespace zelvora
