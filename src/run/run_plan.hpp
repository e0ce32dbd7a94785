// How one run goes, decided once from what started it: at which console, over which sites, from
// which kind of input. Every step asks the plan rather than guessing from what is empty.
#pragma once

#include <string>

#include "run/run_options.hpp"

namespace zelvora {

// The dialogue asks for its file names and answers and keeps its classic console; the command
// line has its arguments, its progress display and its own messages.
enum class RunConsole { Dialogue, CommandLine };

// The whole run, with its report; or part K of N of a split run, with its partial.
enum class RunScope { Whole, Part };

// The input's kind: a text input file (the dialogue's only kind), a VCF or BCF, a PLINK 1 set.
enum class RunSource { Text, Vcf, Plink };

struct RunPlan {
    RunConsole console = RunConsole::Dialogue;
    RunScope scope = RunScope::Whole;
    RunSource source = RunSource::Text;
};

// The plan of a run at `console` with `options`; its source is the text input's until the input
// is opened (sourceOfInput).
RunPlan planRun(RunConsole console, const RunOptions& options);

// The kind of the input named `name`, once it is known to be a regular file: the command line
// reads a VCF, a BCF or a PLINK set as such; the dialogue reads only text.
RunSource sourceOfInput(const RunPlan& plan, const std::string& name);

inline bool atCommandLine(const RunPlan& plan) { return plan.console == RunConsole::CommandLine; }
inline bool isPart(const RunPlan& plan) { return plan.scope == RunScope::Part; }
inline bool heldSites(const RunPlan& plan) { return plan.source != RunSource::Text; }

} // namespace zelvora
