/*
 * Settles a run's console and scope from its options, and leaves the source at its default of Text
 * until sourceOfInput is asked about the named input.
 */
#include "run/run_plan.hpp"

#include <algorithm>

#include "permutation/permutation_engine.hpp"
#include "plink/bed_input.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora {

// Zero and negative numbers both mean every available CPU.
int threadsOf(const RunSettings& settings) { return settings.threads > 0 ? settings.threads : availableCpus(); }

RunPlan planRun(RunConsole console, const RunOptions& options) {
    RunPlan plan;
    plan.console = console;
    plan.scope = options.part > 0 ? RunScope::Part : RunScope::Whole;
    return plan;
}

RunSource sourceOfInput(const RunPlan& plan, const std::string& name) {
    if (!atCommandLine(plan)) return RunSource::Text;
    // A PLINK set's genotypes are held as a VCF's are.
    if (isBedInput(name)) return RunSource::Plink;
    return isVcfFile(name) ? RunSource::Vcf : RunSource::Text;
}

} // namespace zelvora
