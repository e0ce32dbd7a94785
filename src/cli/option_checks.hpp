// The checks the commands' options share: a file's name, a value a parser refuses with its
// reason, and the declaration of an option that names a file.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zelvora {

// A file's name: an empty one is no name, a usage error as a missing one is.
CLI::Validator fileName();

// A value `parse(text, reason)` takes, refused with the parser's reason.
template <typename Parse> CLI::Validator parsedBy(Parse parse) {
    return CLI::Validator(
        [parse](const std::string& text) {
            std::string reason;
            return parse(text, reason) ? std::string() : reason;
        },
        "");
}

// `name` FILE into `target`, an empty name refused.
CLI::Option* addFileOption(CLI::App& command, const std::string& name, std::string& target, const std::string& help);

} // namespace zelvora
