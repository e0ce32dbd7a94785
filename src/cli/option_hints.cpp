#include "cli/option_hints.hpp"

#include <cstddef>

namespace zelvora {

namespace {

struct PeerSpelling {
    const char* theirs;
    const char* ours;
};

// A first genome scan is often typed from the habits of the field's filtering tools. Only options
// that mean what ours mean are here: a user typing `--geno 0.1` wants at most 10% of calls missing.
constexpr PeerSpelling PEER_SPELLINGS[] = {
    {"--maf", "--min-maf"},          {"--min-af", "--min-maf"},     {"--geno", "--max-missing"},
    {"--chr", "--region"},           {"--regions", "--region"},     {"--regions-file", "--targets"},
    {"--targets-file", "--targets"}, {"--positions", "--targets"},  {"--mperm", "--shuffles"},
};

} // namespace

std::string optionOfPeerSpelling(const std::string& option) {
    for (const PeerSpelling& spelling : PEER_SPELLINGS)
        if (option == spelling.theirs) return spelling.ours;
    return "";
}

std::vector<std::string> inGivenOrder(const std::vector<std::string>& unexpected, const std::vector<std::string>& given) {
    std::vector<bool> taken(unexpected.size(), false);
    std::vector<std::string> ordered;
    for (const std::string& word : given) {
        for (std::size_t x = 0; x < unexpected.size(); ++x) {
            if (taken[x] || unexpected[x] != word) continue;
            taken[x] = true;
            ordered.push_back(word);
            break;
        }
    }
    // A word CLI11 split or changed: its own order is the best there is.
    return ordered.size() == unexpected.size() ? ordered : unexpected;
}

} // namespace zelvora
