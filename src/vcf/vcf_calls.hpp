// Opening the calls of a VCF for reading: the population map, the selection of records, the VCF
// itself and the order of its mapped samples. The importer and a run from VCF go through the same
// steps with the same refusals, then read the sites with readVcfSites.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "vcf/import_fault.hpp"
#include "vcf/population_map.hpp"
#include "vcf/vcf_reader.hpp"

namespace zelvora {

struct VcfCallsRequest {
    std::string vcfPath;
    std::string populationMapPath;
    std::string region;      // as htslib reads it (checkRegion); empty: none
    std::string targetsPath; // empty: none
};

// The mapped samples in the order their calls are read: population by population in the map's
// order of first appearance, each in the map's order, so that every population is one run.
struct MappedSamples {
    std::vector<int> column;             // the sample's column in the VCF
    std::vector<std::string> population; // its population name
    long long samplesLeftOut = 0;        // VCF samples the map does not list
};

struct VcfCalls {
    PopulationMap map;
    VcfReader reader;
    MappedSamples samples;
};

// The map's samples found among `sampleNames` (the file's own order of samples), ordered as
// MappedSamples are; a sample of the map missing from them is refused, naming `source`.
bool orderSamples(const PopulationMap& map, const std::vector<std::string>& sampleNames, MappedSamples& samples,
                  ImportFault& fault, const std::string& source = "the VCF");

// `checkMap`, when given, judges the map before the VCF is opened (the importer's capacities).
// `shareRegions`, when given, is a split run's share: htslib's regions file, read through the
// index in place of the request's region and targets (which it has none of).
bool openVcfCalls(const VcfCallsRequest& request, VcfCalls& calls, ImportFault& fault,
                  const std::function<bool(const PopulationMap&, ImportFault&)>& checkMap = nullptr,
                  const std::string* shareRegions = nullptr);

} // namespace zelvora
