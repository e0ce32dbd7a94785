// Writing the imported sites as an input file, all or nothing.
#pragma once

#include <string>
#include <vector>

#include "vcf/import_fault.hpp"
#include "vcf/detail/vcf_sites.hpp"

namespace zelvora {

// The title line, then nLines and nSites, the site positions, and one record per entry of
// `recordPopulation`: its population name and its genotype string, read down the site columns.
// The text goes to a new file in the folder of `path` (of the file it leads to, when it is a link), which
// replaces that file only once it is complete, so that a failed import leaves no partial file and
// an existing one untouched, and a link stays a link. A device or a pipe is written straight.
bool writeInputFile(const std::string& path, const std::string& title,
                    const std::vector<std::string>& recordPopulation, const ImportedSites& sites,
                    ImportFault& fault);

} // namespace zelvora
