// Fuzz target for the input reader and everything the first pass feeds:
// any byte string as an input file must be refused cleanly or analysed
// without reading or writing past a table.
#include <cstdint>
#include <cstdio>

#include "fstats/fstats.hpp"
#include "run/allele_table.hpp"
#include "run/input_reader.hpp"
#include "run/tables.hpp"

using namespace zelvora;

namespace {
PopulationList populations;
GenotypeTally tally;
AlleleTable alleles;
std::FILE* sink = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    sink = std::fopen("/dev/null", "w");
    std::freopen("/dev/null", "w", stdout); // the reader's console messages
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "r");
    if (in == nullptr) return 0;
    populations = PopulationList{};
    tally = GenotypeTally{};
    alleles = AlleleTable{};
    siteList = SiteList{};
    siteResults = SiteResults{};
    InputFault fault{};
    if (checkInputFile(in, fault) && readInputFile(in, sink, populations, tally, fault)) {
        buildAlleleTable(tally, populations.nPop, populations.sampleSize, siteList.nSites, alleles);
        runFStatistics(alleles.freq, populations.nPop, alleles.nScored, 0, populations.popName, sink, alleles.het,
                       populations.sampleSize);
    }
    std::fclose(in);
    return 0;
}
