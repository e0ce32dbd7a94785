// Fuzz target for the input reader and everything the first pass feeds,
// and for the permutation test's reread and a few shuffles: any byte string
// as an input file must be refused cleanly or analysed without reading or
// writing past a table.
#include <cstdint>
#include <cstdio>
#include <memory>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "base/input_reader.hpp"
#include "base/run_data.hpp"
#include "permutation/permutation_loop.hpp"

using namespace zelvora;

namespace {
std::FILE* sink = nullptr; // /dev/null, opened once

// The permutation test's own pass over the same file: reread, then a few shuffles on two threads.
void shuffleFew(const RunData& tables, std::FILE* in) {
    PermutationTest test;
    test.options.nShuffles = 3;
    test.options.threads = 2;
    std::string reason;
    runPermutationTest(test, tables, in, sink, {}, reason);
}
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
    // One run per input, its tables made anew, as the driver makes them.
    const std::unique_ptr<RunData> tables = std::make_unique<RunData>();
    InputFault fault{};
    if (checkInputFile(in, tables->sites, fault) && firstPass(in, sink, *tables, nullptr, fault))
        shuffleFew(*tables, in);
    std::fclose(in);
    return 0;
}
