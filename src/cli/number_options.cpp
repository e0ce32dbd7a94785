/*
 * Builds validators that read an option's text with the C library and return an empty string to
 * accept it, or the message CLI11 shows.
 */
#include "cli/number_options.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace zelvora {

CLI::Validator wholeNumberIn(long long lowest, long long highest) {
    const std::string range = std::to_string(lowest) + " to " + std::to_string(highest);
    return CLI::Validator(
        [lowest, highest, range](const std::string& text) {
            char* end = nullptr;
            // strtoll sets errno on overflow but does not clear it, so an old ERANGE would refuse
            // a good number.
            errno = 0;
            const long long value = std::strtoll(text.c_str(), &end, 10);
            // strtoll skips leading blanks, hence the search for them; the end pointer refuses
            // "12x".
            if (text.empty() || end != text.c_str() + text.size() || text.find_first_of(" \t\n") != std::string::npos)
                return text + " is not a whole number";
            if (errno == ERANGE || value < lowest || value > highest) return text + " is not in range " + range;
            return std::string();
        },
        "");
}

CLI::Validator numberIn(double lowest, double highest, const std::string& range) {
    return CLI::Validator(
        [lowest, highest, range](const std::string& text) {
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            // strtod also reads "inf" and "nan", and a NaN would pass both range comparisons
            // below.
            if (text.empty() || end != text.c_str() + text.size() || text.find_first_of(" \t\n") != std::string::npos ||
                !std::isfinite(value))
                return text + " is not a number";
            if (value < lowest || value > highest) return text + " is not in range " + range;
            return std::string();
        },
        "");
}

} // namespace zelvora
