/*
 * Lays out one option of a command's help in two columns. make_option joins the name and the marks
 * from make_option_opts into the first, then sets the text from make_option_desc beside or below
 * it. What an option needs or excludes goes through namesOf into that text, so it does not widen
 * the first column.
 */
#include "cli/help_formatter.hpp"

#include <algorithm>
#include <vector>

namespace zelvora {

namespace {

// In alphabetical order: CLI11 keeps them in a set ordered by address.
std::string namesOf(const std::set<CLI::Option*>& options) {
    std::vector<std::string> sorted;
    for (const CLI::Option* option : options) sorted.push_back(option->get_name());
    std::sort(sorted.begin(), sorted.end());
    std::string names;
    for (const std::string& name : sorted) names += (names.empty() ? "" : ", ") + name;
    return names;
}

} // namespace

std::string HelpFormatter::make_option(const CLI::Option* option, bool isPositional) const {
    const std::string first = "  " + make_option_name(option, isPositional) + make_option_opts(option);
    const std::string desc = make_option_desc(option);
    const std::size_t width = get_column_width();
    const std::string indent(width, ' ');
    std::string line = first;
    // With a width of 30, a first column of 28 characters is padded with two blanks; one of 29
    // sends the text to the next line. The test also keeps the unsigned subtraction from wrapping.
    if (!desc.empty()) {
        // At least two blanks between the columns.
        line += first.size() + 2 > width ? "\n" + indent : std::string(width - first.size(), ' ');
        for (const char ch : desc) line += ch == '\n' ? "\n" + indent : std::string(1, ch);
    }
    return line + "\n";
}

std::string HelpFormatter::make_option_opts(const CLI::Option* option) const {
    std::string opts;
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) opts += " " + get_label(option->get_type_name());
    // A type size of 0 marks a flag, which takes no value and so gets no value name, dots or
    // REQUIRED.
    if (option->get_type_size() != 0 && option->get_expected_max() == CLI::detail::expected_max_vector_size)
        opts += " ...";
    if (option->get_type_size() != 0 && option->get_required()) opts += " " + get_label("REQUIRED");
    return opts;
}

std::string HelpFormatter::make_option_desc(const CLI::Option* option) const {
    std::string desc = option->get_description();
    std::string rules;
    if (!option->get_needs().empty()) rules += "Needs " + namesOf(option->get_needs());
    if (!option->get_excludes().empty())
        rules += (rules.empty() ? "Not with " : "; not with ") + namesOf(option->get_excludes());
    return rules.empty() ? desc : desc + "\n" + rules + ".";
}

} // namespace zelvora
