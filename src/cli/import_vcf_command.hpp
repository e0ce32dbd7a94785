// `zelvora import-vcf VCF --populations MAP -o INPUT`: a VCF or BCF and a population map
// turned into an input file of this program.
#pragma once

#include "cli/command_action.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora {

// Declares `import-vcf` and its arguments into `options`; once parsed, `action` carries it out.
void addImportVcfCommand(CLI::App& app, VcfImportOptions& options, CommandAction& action);

} // namespace zelvora
