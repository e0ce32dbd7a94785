// One run of the pipeline: its plan, its files, its data and its analyses, made once by
// runAnalysis and handed to every step. Used by the run layer's steps only.
#pragma once

#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/exit_status.hpp"
#include "base/pending_files.hpp"
#include "base/run_data.hpp"
#include "base/whole_file.hpp"
#include "permutation/observed_planes.hpp"
#include "permutation/permutation_engine.hpp"
#include "run/detail/ibd_run.hpp"
#include "run/detail/memory_plan.hpp"
#include "run/detail/outliers_run.hpp"
#include "run/detail/part_share.hpp"
#include "run/detail/pairs_run.hpp"
#include "run/detail/table_files.hpp"
#include "run/detail/windows_run.hpp"
#include "run/run_front_end.hpp"
#include "run/run_options.hpp"
#include "run/run_plan.hpp"
#include "scatter/part_windows.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora {

inline constexpr int FILE_NAME_MAX = PATH_MAX; // a longer answer is refused, never cut or overrun

// What a part of a split run keeps for its partial, in place of the report.
struct PartOfRun {
    WholeFile partialFile;
    std::string preamble;          // the report's text before the F-statistics (unknown characters)
    std::uint64_t inputDigest = 0; // of what it read, taken before the test lets the genotypes go
    PartWindowTest windows;        // its windows' share of the test
    PartShare share;               // what it reads of the input
};

struct Run {
    RunPlan plan;
    RunOptions options;   // the command line's arguments; the dialogue's defaults
    RunSettings settings; // options.settings, with the threads memory allows
    const RunFrontEnd* frontEnd = nullptr;
    char inName[FILE_NAME_MAX + 1] = {};
    char outName[FILE_NAME_MAX + 1] = {};
    std::FILE* inFile = nullptr;
    std::FILE* outFile = nullptr; // the report's new file, or /dev/null where no report is written
    WholeFile report;             // the report, written whole: renamed into place when the run ends
    RunData data;
    PermutationTest test;
    std::unique_ptr<VcfRunSites> vcf; // a VCF or PLINK input's sites, held for the whole run
    TableFiles tables;
    WindowsRun windows;
    PairsRun pairs;
    IbdRun ibd;
    OutliersRun outliers;
    PartOfRun part;
    std::vector<std::string> populationNames; // of a text input, from its check, when --distances needs them
    long long testSeconds = 0;
    bool reportEndsWithReason = false; // its last line says why the run stopped: it is the run's report
    // Last, so that it goes first: it removes what the run leaves pending.
    PendingFiles pending;
};

// The threads of the run's passes, tables and test.
inline int runThreads(const Run& run) { return threadsOf(run.settings); }

// Says a failure through the front end (a failure whose step said it already has no text).
Failure said(const Run& run, Failure failure);

// The `which` file's name ("input", "output"): the dialogue's answer to its prompt, or the
// command line's `argument`, refused past the same length as an answer.
Failure askFileName(Run& run, const char* which, const std::string& argument, char* name);

// "->THE FILE NAME WAS OPENED", in the dialogue.
void announceOpened(const char* name);

// The steps, in the order runSteps takes them (run_inputs.cpp, run_outputs.cpp,
// first_pass_step.cpp, test_step.cpp, part_step.cpp).
Failure readRegions(Run& run);
Failure openNamedFiles(Run& run);
Failure openInputFile(Run& run);
Failure checkInput(Run& run);
Failure placeWindows(Run& run);
Failure readDistances(Run& run);
Failure planMemory(Run& run);
Failure openOutputFile(Run& run);
Failure computeFStatistics(Run& run);
Failure fitRunOutliers(Run& run);
Failure performPermutationTest(Run& run);

// Where the tables read each site from: the genotypes, or the test's planes once they stand in
// for them.
SiteSource sourceOfSites(Run& run, ObservedPlanes& observed, int threads);

// A part's partial, once the run completed; false, the reason on the console, when it could not
// be written in full.
bool writePartialFile(Run& run);

// Bytes the analysis takes for nPop populations, nSites sites and nIndividuals individuals.
std::uint64_t analysisBytes(const Run& run, int nPop, int nSites, int nIndividuals);

} // namespace zelvora
