/*
 * Writes words of a partial's options line and finds them again, by key or as a whole word. One
 * space parts the words, and the writers here put it in front, so their result can be appended to
 * a line already begun. Reading the jackknife rule back rests on the lookup by key.
 */
#include "scatter/part_options.hpp"

#include <cstdlib>

namespace zelvora {

namespace {

constexpr std::string_view SITES_WORD = "jackknife-block=";
constexpr std::string_view BP_WORD = "jackknife-block-bp=";

} // namespace

// The first word that starts with the key wins: "seed=" on "permutation shuffles=999 seed=7" gives
// "7".
std::string optionValue(const std::string& options, std::string_view key) {
    std::string_view rest = options;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        const std::string_view word = rest.substr(0, space);
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
        if (word.starts_with(key)) return std::string(word.substr(key.size()));
    }
    return {};
}

// Compares whole words, so "pairs" is not found in a word that merely starts with it.
bool hasOptionWord(const std::string& options, std::string_view word) {
    std::string_view rest = options;
    while (!rest.empty()) {
        const std::size_t space = rest.find(' ');
        if (rest.substr(0, space) == word) return true;
        rest = space == std::string_view::npos ? std::string_view{} : rest.substr(space + 1);
    }
    return false;
}

std::string jackknifeOptions(const JackknifeRule& rule) {
    if (rule.blockSites > 0) return " " + std::string(SITES_WORD) + std::to_string(rule.blockSites);
    if (rule.blockBp > 0) return " " + std::string(BP_WORD) + std::to_string(rule.blockBp);
    return {};
}

JackknifeRule jackknifeRuleOfOptions(const std::string& options) {
    // The options line was checked the same in every part; its numbers are the program's own.
    JackknifeRule rule;
    // atoi and atoll give 0 where there are no digits, so a missing word leaves that kind of block
    // off.
    rule.blockSites = std::atoi(optionValue(options, SITES_WORD).c_str());
    rule.blockBp = std::atoll(optionValue(options, BP_WORD).c_str());
    return rule;
}

std::string pairStreamOptions(bool permutation, bool pairs, int nShuffles, int seed) {
    if (permutation || !pairs) return {};
    return " shuffles=" + std::to_string(nShuffles) + " seed=" + std::to_string(seed);
}

} // namespace zelvora
