// The run up to the permutation prompt, in this process, as the driver takes it: the tables
// reset, the input file read, its allele table built and the F-statistics written in report
// mode, so that the observed values are in place for whatever the test does next.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "fstats/fstats.hpp"
#include "base/run_data.hpp"

namespace zelvora::testing {

struct FirstPass {
    std::unique_ptr<RunData> tables = std::make_unique<RunData>();
    std::unique_ptr<ReportPass> reportPass = std::make_unique<ReportPass>(); // the report-mode values
    std::FILE* in = nullptr;  // the input, where the first pass left it
    std::FILE* out = nullptr; // the report so far
    std::string console;      // what the reader printed

    PopulationList& populations() const { return tables->populations; }

    FirstPass() = default;
    FirstPass(const FirstPass&) = delete;
    FirstPass& operator=(const FirstPass&) = delete;
    // Closes both files and every scratch file still open.
    ~FirstPass();
};

// Runs the first pass on the file at `path`; a fatal test failure when it cannot be read.
void runFirstPass(const std::string& path, FirstPass& run);

} // namespace zelvora::testing
