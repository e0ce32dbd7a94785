/*
 * Reads a list of genome positions from a text file and turns a selection rule into a 0/1 mark per
 * site. The reader gathers bytes into lines, splits each into fields and stops at the first line
 * it cannot parse, leaving a reason for the caller. The marker uses the parsed lines only when the
 * rule is neither All nor Every, looking each one up in a map from contig and position to site
 * numbers.
 */
#include "outliers/fit_sites.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

namespace zelvora {

namespace {

// The fields of a line, set off by tabs or spaces.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at < line.size()) {
        // '\r' counts as a blank, so a line ending in CRLF gives "500" and not "500\r", which
        // positionOf would refuse.
        const std::size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos) break;
        const std::size_t end = line.find_first_of(" \t\r", start);
        fields.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        at = end == std::string::npos ? line.size() : end;
    }
    return fields;
}

// Digits only, so a sign or a decimal point is refused. Eighteen digits always fit a long long, so
// strtoll cannot overflow and needs no errno check.
bool positionOf(const std::string& text, long long& position) {
    if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    position = std::strtoll(text.c_str(), nullptr, 10);
    return true;
}

// Needs at least one field: both callers skip blank lines first. "chr2 500 x" gives contig chr2
// and position 500; "chr2" alone is refused.
bool parseLine(const std::string& line, FitSiteLine& site) {
    const std::vector<std::string> fields = fieldsOf(line);
    if (fields.size() == 1) {
        site.contig.clear();
        return positionOf(fields[0], site.position);
    }
    site.contig = fields[0];
    return fields.size() >= 2 && positionOf(fields[1], site.position);
}

} // namespace

bool readFitSitesFile(const std::string& path, std::vector<FitSiteLine>& lines, std::string& reason) {
    lines.clear();
    // On Linux fopen opens a directory for reading without complaint, so it is caught here with a
    // clearer reason.
    struct stat status{};
    if (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
        reason = "The fit-sites file " + path + " is a directory";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        reason = "The fit-sites file " + path + " could not be opened: " + std::strerror(errno);
        return false;
    }
    std::string line;
    long long number = 0;
    bool ok = true;
    for (int ch = std::fgetc(file); ok && ch != EOF; ch = std::fgetc(file)) {
        if (ch != '\n') {
            line.push_back(static_cast<char>(ch));
            continue;
        }
        // Skipped lines count too, so the number reported is the line's place in the file.
        ++number;
        FitSiteLine site;
        if (line.empty() || line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) {
        } else if (parseLine(line, site)) {
            lines.push_back(std::move(site));
        } else {
            ok = false;
        }
        line.clear();
    }
    // A last line without a newline is still in the buffer here.
    if (ok && !line.empty()) {
        ++number;
        FitSiteLine site;
        if (line[0] == '#' || line.find_first_not_of(" \t\r") == std::string::npos) {
        } else if (parseLine(line, site)) {
            lines.push_back(std::move(site));
        } else {
            ok = false;
        }
    }
    // Asked before fclose, and reported ahead of a bad line, since a read error can cut a line
    // short.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        reason = "The fit-sites file " + path + " could not be read";
        return false;
    }
    if (!ok) {
        reason = "Line " + std::to_string(number) + " of the fit-sites file " + path +
                 " is neither CHR<TAB>POS nor POS";
        return false;
    }
    return true;
}

int markFitSites(const SiteList& sites, const FitSitesRule& rule, const std::vector<FitSiteLine>& lines,
                 std::vector<std::uint8_t>& inFit) {
    const int nSites = sites.nSites;
    inFit.assign(static_cast<std::size_t>(nSites) + 1, 0);
    if (rule.kind == FitSitesKind::All) {
        std::fill(inFit.begin() + 1, inFit.end(), std::uint8_t{1});
        return 0;
    }
    if (rule.kind == FitSitesKind::Every) {
        // With every = 3 this marks sites 1, 4, 7; the step must be at least 1 for the loop to
        // end.
        for (long long s = 1; s <= nSites; s += rule.every) inFit[static_cast<std::size_t>(s)] = 1;
        return 0;
    }
    // The run's sites by contig and position; a text input's all on the unnamed contig.
    const bool named = !sites.contigs.ofSite.empty();
    // Sites sharing a place are all kept, so one line marks each of them.
    std::map<std::pair<std::string, long long>, std::vector<int>> byPlace;
    for (int s = 1; s <= nSites; ++s)
        byPlace[{named ? std::string(contigOf(sites.contigs, s)) : std::string(), sites.sitePos[s]}].push_back(s);
    int unmatched = 0;
    for (const FitSiteLine& line : lines) {
        // On a named run a position alone is looked up under the empty contig name.
        const auto found = byPlace.find({named ? line.contig : std::string(), line.position});
        if (found == byPlace.end()) {
            ++unmatched;
            continue;
        }
        for (int s : found->second) inFit[static_cast<std::size_t>(s)] = 1;
    }
    return unmatched;
}

} // namespace zelvora
