/*
 * Writes the imported sites as text through a WholeFile, turning site columns into one genotype
 * line per record. An open failure and a write failure get different statuses, each with the errno
 * text.
 */
#include "vcf/detail/input_writer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/whole_file.hpp"

namespace zelvora {

namespace {

// Needs one column per position, each with at least as many characters as there are records.
bool writeText(std::FILE* out, const std::string& title, const std::vector<std::string>& recordPopulation,
               const ImportedSites& sites) {
    std::fprintf(out, "%s\n%zu\n%zu\n", title.c_str(), recordPopulation.size(), sites.sitePos.size());
    // Positions 5, 9 and 12 give "5 9 12" and a newline; no sites, no line.
    for (std::size_t s = 0; s < sites.sitePos.size(); ++s)
        std::fprintf(out, s + 1 < sites.sitePos.size() ? "%d " : "%d\n", sites.sitePos[s]);
    // One buffer serves every record, as each pass overwrites all its characters.
    std::string genotype(sites.column.size(), '.');
    for (std::size_t i = 0; i < recordPopulation.size(); ++i) {
        for (std::size_t s = 0; s < sites.column.size(); ++s) genotype[s] = sites.column[s][i];
        std::fprintf(out, "%s %s\n", recordPopulation[i].c_str(), genotype.c_str());
    }
    // The stream's error flag stays set, so one check covers every print above.
    return std::ferror(out) == 0;
}

} // namespace

bool writeInputFile(const std::string& path, const std::string& title,
                    const std::vector<std::string>& recordPopulation, const ImportedSites& sites,
                    ImportFault& fault) {
    // No fsync: the import is as durable as the reports the program writes, and syncing
    // would cost more than the rest of an indexed import.
    WholeFile output;
    output.name = path;
    if (!openWholeFile(output))
        return fail(fault, IMPORT_FILE_NOT_OPENED,
                    "the output file " + path + " could not be created: " + std::strerror(errno));
    const bool written = writeText(output.file, title, recordPopulation, sites);
    // Success needs the close to succeed too, since buffered text may fail only then.
    if (closeWholeFile(output, written)) return true;
    return fail(fault, IMPORT_WRITE_FAILED, "the output file " + path + " could not be written: " + std::strerror(errno));
}

} // namespace zelvora
