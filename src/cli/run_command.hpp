// `zelvora run INPUT REPORT`: the dialogue's analysis with its answers given as arguments.
#pragma once

#include <string>

#include "cli/command_action.hpp"

namespace zelvora {

struct RunOptions {
    std::string inputName;
    std::string reportName;
    bool permutation = false; // the answer 1 to the dialogue's permutation prompt
    bool quiet = false;       // no progress of the permutation test
    std::string sitesTableName;   // empty when no sites table is asked for
    std::string allelesTableName; // empty when no alleles table is asked for
    int shuffles = 10000;         // shuffles of the permutation test
    int seed = -2;                // the random stream's seed: the dialogue's
    int threads = 0;              // 0: every CPU the process may use
    // A VCF or BCF input, recognised by its content, is read straight through the importer's
    // reader: its population map is then needed, and the rest selects and filters its records.
    std::string populationMapPath; // empty when not given
    std::string region;            // empty: every record
    std::string targetsPath;       // empty: none
    double minMaf = 0.0;
    double maxMissing = 1.0;
    bool keepMonomorphic = false;  // a genome scan leaves sites of one allele out unless told
    std::string windows;           // SIZE or SIZE:STEP; empty: no windows
    std::string windowsTableName;  // the windows table, asked for with --windows
};

// Declares `run` and its arguments into `options`; once parsed, `action` carries it out.
void addRunCommand(CLI::App& app, RunOptions& options, CommandAction& action);

// Carries out a parsed `run`; returns the exit status.
int runFromCommandLine(const RunOptions& options);

} // namespace zelvora
