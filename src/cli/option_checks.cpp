/*
 * Supplies the check that refuses an empty file name and the one declaration that attaches it to
 * an option taking a FILE.
 */
#include "cli/option_checks.hpp"

namespace zelvora {

CLI::Validator fileName() {
    return CLI::Validator(
        [](const std::string& name) { return name.empty() ? std::string("a file name is needed") : std::string(); },
        "");
}

CLI::Option* addFileOption(CLI::App& command, const std::string& name, std::string& target, const std::string& help) {
    return command.add_option(name, target, help)->type_name("FILE")->check(fileName());
}

} // namespace zelvora
