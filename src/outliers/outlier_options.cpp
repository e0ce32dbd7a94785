/*
 * Turns the text of two outlier options into checked values: a pair of trim shares and a rule for
 * choosing the fit sites. Both parsers set the reason first and clear it on success, and a refused
 * text leaves the caller's values as they were.
 */
#include "outliers/outlier_options.hpp"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace zelvora {

namespace {

// A whole decimal number of the text, nothing before or after it.
bool wholeNumber(const std::string& text, double& value) {
    if (text.empty() || text.front() == ' ' || text.front() == '\t') return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    // The end check refuses trailing text such as "0.05x"; isfinite refuses "inf" and "nan", which
    // strtod accepts.
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

} // namespace

bool parseOutlierTrim(const std::string& text, double& low, double& high, std::string& reason) {
    reason = "L:R expected, two shares in [0, 1) whose sum is below 1 (such as 0.05:0.05)";
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    double l = 0.0, r = 0.0;
    if (!wholeNumber(text.substr(0, colon), l) || !wholeNumber(text.substr(colon + 1), r)) return false;
    // The sum must leave a centre between the trim points: 0.5:0.5 is refused, 0.5:0.4 passes.
    if (l < 0.0 || l >= 1.0 || r < 0.0 || r >= 1.0 || l + r >= 1.0) return false;
    low = l;
    high = r;
    reason.clear();
    return true;
}

bool parseFitSitesRule(const std::string& text, FitSitesRule& rule, std::string& reason) {
    reason = "all, every:K (K a whole number from 1) or sites:FILE expected";
    if (text == "all") {
        rule = FitSitesRule{};
        reason.clear();
        return true;
    }
    if (text.rfind("every:", 0) == 0) {
        const std::string k = text.substr(6);
        // Nine digits at most keep the value within 999999999, so the cast to int below loses
        // nothing.
        if (k.empty() || k.size() > 9 || k.find_first_not_of("0123456789") != std::string::npos) return false;
        const long every = std::strtol(k.c_str(), nullptr, 10);
        if (every < 1) return false;
        rule = FitSitesRule{FitSitesKind::Every, static_cast<int>(every), {}};
        reason.clear();
        return true;
    }
    // A bare "sites:" is refused; the path is stored without opening the file.
    if (text.rfind("sites:", 0) == 0 && text.size() > 6) {
        rule = FitSitesRule{FitSitesKind::Listed, 1, text.substr(6)};
        reason.clear();
        return true;
    }
    return false;
}

} // namespace zelvora
