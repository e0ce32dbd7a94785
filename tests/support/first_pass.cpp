#include "support/first_pass.hpp"

#include <gtest/gtest.h>

#include "fstats/fstats.hpp"
#include "input/allele_table.hpp"
#include "input/input_reader.hpp"

namespace zelvora::testing {

FirstPass::~FirstPass() {
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
}

void runFirstPass(const std::string& path, FirstPass& run) {
    resetRunTables(*run.tables);
    run.in = std::fopen(path.c_str(), "r");
    ASSERT_NE(run.in, nullptr) << path;
    run.out = std::tmpfile();
    ASSERT_NE(run.out, nullptr);
    InputFault fault{};
    PopulationList& populations = run.tables->populations;
    AlleleTable& alleles = run.tables->alleles;
    ::testing::internal::CaptureStdout(); // unknown characters are reported here
    bool read = readInputFile(run.in, run.out, populations, run.tables->tally, fault);
    run.console = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read) << path << ": " << fault.text;
    buildAlleleTable(run.tables->tally, populations.nPop, populations.sampleSize, siteList.nSites, alleles);
    runFStatistics(alleles.freq, populations.nPop, alleles.nScored, 0, populations.popName, run.out, alleles.het,
                   populations.sampleSize, run.reportPass.get());
}

} // namespace zelvora::testing
