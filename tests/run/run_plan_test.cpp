#include "run/run_plan.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.hpp"

namespace {

using zelvora::RunConsole;
using zelvora::RunScope;
using zelvora::RunSource;
using zelvora::testing::TempDir;

// The plan is decided once from what started the run: the dialogue reads every input as text
// (its console output and report stay the classic ones), the command line a VCF or a PLINK set
// as such; a part is a part from its --part.
TEST(RunPlan, IsDecidedFromTheConsoleThePartAndTheInputsKind) {
    TempDir dir;
    zelvora::testing::writeFile(dir / "set.bed", std::string("\x6c\x1b\x01", 3));
    const std::string vcf = std::string(ZELVORA_EXAMPLES) + "/char-lakes.vcf.gz";
    const std::string text = std::string(ZELVORA_EXAMPLES) + "/five-lakes.txt";
    const std::string bed = (dir / "set.bed").string();
    struct Case {
        RunConsole console;
        int part;
        std::string input;
        RunScope scope;
        RunSource source;
    };
    const Case cases[] = {
        {RunConsole::Dialogue, 0, vcf, RunScope::Whole, RunSource::Text},
        {RunConsole::Dialogue, 0, bed, RunScope::Whole, RunSource::Text},
        {RunConsole::CommandLine, 0, text, RunScope::Whole, RunSource::Text},
        {RunConsole::CommandLine, 0, vcf, RunScope::Whole, RunSource::Vcf},
        {RunConsole::CommandLine, 2, vcf, RunScope::Part, RunSource::Vcf},
        {RunConsole::CommandLine, 1, bed, RunScope::Part, RunSource::Plink},
    };
    for (const Case& c : cases) {
        zelvora::RunOptions options;
        options.part = c.part;
        options.nParts = c.part > 0 ? 3 : 0;
        const zelvora::RunPlan plan = zelvora::planRun(c.console, options);
        EXPECT_EQ(plan.scope, c.scope) << c.input;
        EXPECT_EQ(plan.source, RunSource::Text) << "before the input is opened";
        EXPECT_EQ(zelvora::sourceOfInput(plan, c.input), c.source) << c.input;
    }
}

} // namespace
