/*
 * Opens the input and a temporary report, runs the first pass with its console output captured,
 * and leaves both streams open for the test.
 */
#include "support/first_pass.hpp"

#include <gtest/gtest.h>

#include "fstats/fstats.hpp"
#include "base/allele_table.hpp"
#include "base/input_reader.hpp"

namespace zelvora::testing {

FirstPass::~FirstPass() {
    // Null when the run stopped before opening it.
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
}

void runFirstPass(const std::string& path, FirstPass& run) {
    resetRunData(*run.tables);
    run.in = std::fopen(path.c_str(), "r");
    ASSERT_NE(run.in, nullptr) << path;
    run.out = std::tmpfile();
    ASSERT_NE(run.out, nullptr);
    InputFault fault{};
    ::testing::internal::CaptureStdout(); // unknown characters are reported here
    bool read = firstPass(run.in, run.out, *run.tables, run.reportPass.get(), fault);
    // The capture ends before the assertion, whose early return would otherwise leave stdout
    // captured.
    run.console = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(read) << path << ": " << fault.text;
}

} // namespace zelvora::testing
