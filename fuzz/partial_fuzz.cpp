// Fuzz target for the reading of partials and the gather behind it: any byte string as one
// partial, or as two set off by a line "%%" (the first keeps its line feed), gathered into a
// report with every table the first one's header allows. The gather must end with one of its
// exit statuses, never read or write past a table, nor take memory the files do not account for.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "base/exit_status.hpp"
#include "cli/gather_command.hpp"
#include "scatter/partial_format.hpp"

namespace {

std::string folder; // the fuzzer's own, emptied after every case and removed at its exit

std::string inFolder(const char* name) { return folder + "/" + name; }

void writeText(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

void emptyFolder() {
    for (const char* name : {"one.partial", "two.partial", "report", "sites.tsv", "alleles.tsv", "windows.tsv",
                             "pairs.tsv"})
        unlink(inFolder(name).c_str());
}

void removeFolder() {
    emptyFolder();
    rmdir(folder.c_str());
}

// Which tables the first partial's header says the parts can give.
void askTables(const std::string& first, zelvora::GatherOptions& options) {
    std::FILE* file = std::fopen(first.c_str(), "r");
    if (file == nullptr) return;
    zelvora::Partial header;
    zelvora::PartialFault fault{};
    if (zelvora::readPartial(file, header, fault, true)) {
        if (header.windows) options.windowsTableName = inFolder("windows.tsv");
        if (header.pairs) options.pairsTableName = inFolder("pairs.tsv");
    }
    std::fclose(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char made[] = "/tmp/zelvora-partial-fuzz.XXXXXX";
    if (mkdtemp(made) == nullptr) std::abort();
    folder = made;
    std::atexit(removeFolder);
    std::freopen("/dev/null", "w", stdout);
    // The gather's messages; the fuzzer and the sanitizers keep the descriptor of standard error
    // for their own reports.
    stderr = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t split = bytes.find("\n%%\n");
    zelvora::GatherOptions options;
    options.partialNames.push_back(inFolder("one.partial"));
    if (split == std::string_view::npos) {
        writeText(options.partialNames.back(), bytes);
    } else {
        writeText(options.partialNames.back(), bytes.substr(0, split + 1));
        options.partialNames.push_back(inFolder("two.partial"));
        writeText(options.partialNames.back(), bytes.substr(split + 4));
    }
    options.reportName = inFolder("report");
    options.sitesTableName = inFolder("sites.tsv");
    options.allelesTableName = inFolder("alleles.tsv");
    askTables(options.partialNames.front(), options);
    const int status = zelvora::gatherFromCommandLine(options);
    if (status < zelvora::EXIT_COMPLETED || status > zelvora::EXIT_TEST_FAILED) std::abort();
    emptyFolder();
    return 0;
}
