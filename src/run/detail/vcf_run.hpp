// `zelvora run` on a VCF or BCF: the calls read through the importer's reader, held in memory,
// and made the run's data set (all contigs at once), in place of a text input's two readings.
#pragma once

#include <cstdio>

#include "base/exit_status.hpp"
#include "base/run_data.hpp"
#include "run/detail/part_share.hpp"
#include "permutation/shuffle_input.hpp"
#include "run/run_front_end.hpp"
#include "run/run_options.hpp"
#include "vcf/vcf_import.hpp"

namespace zelvora {

// True when an option that only a VCF input takes was given.
bool vcfOptionsGiven(const RunOptions& given);

// The VCF's sites read as the importer reads them, every refusal its own; the summary on stderr.
// Returns the refusal, whose reason is on the console, if any; the reading shown by the front end.
// A part of a split run (`share` given) reads its share where it can, and says what it read.
Failure readVcfInput(const RunOptions& given, const RunFrontEnd& frontEnd, VcfRunSites& vcf,
                     const PartShare* share = nullptr);

// A PLINK 1 binary set (DATA.bed with DATA.bim and DATA.fam) read as a VCF's sites are, its
// populations from the map or from the .fam's family IDs (--populations fam); the summary on
// stderr. Returns the refusal, whose reason is on the console, if any.
Failure readBedInput(const RunOptions& given, VcfRunSites& vcf, const PartShare* share = nullptr);

// The data set of the run: the header (title, sites, their contigs and positions), the
// populations (the map's, in its order) and the genotypes, which move from the sites read to the
// run's tables (vcf.sites keeps its sites' contigs and positions). Returns EXIT_BAD_INPUT for a
// position past what a run holds (the reason said).
Failure holdVcfSites(const RunOptions& given, VcfRunSites& vcf, RunData& tables);

// A file the run writes (report or table) must be none of the files a VCF input comes with: the
// map, the targets, the VCF's index. The message to give for `name`, or null when it is free.
const char* clashWithVcfFiles(const RunOptions& given, const std::string& name);

} // namespace zelvora
