// The help of a command: each option's name and value in the first column, its text beside it.
// CLI11 2.1 puts what an option needs and excludes in the first column too, where a short list
// fills the column to its last space and runs into the text ("--pairs Needs: --part With --part:
// ..."); here that list is a line of its own under the text, and a first column filled to its
// end puts the text on the next line, as a longer one does.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zelvora {

class HelpFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* option, bool isPositional) const override;
    std::string make_option_opts(const CLI::Option* option) const override;
    std::string make_option_desc(const CLI::Option* option) const override;
};

} // namespace zelvora
