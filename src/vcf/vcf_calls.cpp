/*
 * Opens a VCF together with its population map and works out which VCF column each mapped sample
 * is read from. openVcfCalls reads and judges the map, checks the targets, opens the reader and
 * then hands the file's sample names to orderSamples. The first step that fails ends the sequence,
 * so `calls` may be left partly filled.
 */
#include "vcf/vcf_calls.hpp"

#include <unordered_map>

#include "vcf/detail/targets_file.hpp"
#include "vcf/text_lines.hpp"

namespace zelvora {

bool orderSamples(const PopulationMap& map, const std::vector<std::string>& vcfSamples, MappedSamples& samples,
                  ImportFault& fault, const std::string& source) {
    std::unordered_map<std::string, int> vcfColumn;
    // emplace leaves an existing entry alone, so a name that occurs twice in the VCF keeps its
    // first column.
    for (std::size_t i = 0; i < vcfSamples.size(); ++i) vcfColumn.emplace(vcfSamples[i], static_cast<int>(i));
    std::vector<int> sampleColumn(map.sampleNames.size());
    std::size_t nAbsent = 0;
    std::size_t firstAbsent = 0;
    for (std::size_t i = 0; i < map.sampleNames.size(); ++i) {
        auto found = vcfColumn.find(map.sampleNames[i]);
        if (found != vcfColumn.end()) {
            sampleColumn[i] = found->second;
        } else if (nAbsent++ == 0) {
            firstAbsent = i;
        }
    }
    if (nAbsent > 0) {
        std::string others = nAbsent > 1 ? " (and " + std::to_string(nAbsent - 1) + " more)" : "";
        return fail(fault, IMPORT_BAD_INPUT,
                    "the sample \"" + quotedName(map.sampleNames[firstAbsent]) + "\" of the population map (line " +
                        std::to_string(map.sampleLine[firstAbsent]) + ") is not in " + source + others);
    }
    // Samples a, b, c of populations 0, 1, 0 come out as a, c, b. The results are appended, so
    // `samples` must arrive empty.
    for (std::size_t p = 0; p < map.populationNames.size(); ++p)
        for (std::size_t i = 0; i < map.sampleNames.size(); ++i)
            if (map.samplePopulation[i] == static_cast<int>(p)) {
                samples.column.push_back(sampleColumn[i]);
                samples.population.push_back(map.populationNames[p]);
            }
    // Relies on the map's names being distinct: each was found in the VCF, so the difference
    // cannot then fall below zero.
    samples.samplesLeftOut = static_cast<long long>(vcfSamples.size() - map.sampleNames.size());
    return true;
}

bool openVcfCalls(const VcfCallsRequest& request, VcfCalls& calls, ImportFault& fault,
                  const std::function<bool(const PopulationMap&, ImportFault&)>& checkMap,
                  const std::string* shareRegions) {
    if (!readPopulationMap(request.populationMapPath, calls.map, fault)) return false;
    if (checkMap && !checkMap(calls.map, fault)) return false;
    {
        // htslib reads the targets whole when the reader is set up, so that a copy made of them
        // is gone before the long part of the reading.
        TargetsFile targets;
        if (!request.targetsPath.empty() && !checkTargetsFile(request.targetsPath, targets, fault)) return false;
        // An open copyFd marks that checkTargetsFile made a copy; otherwise the third field stays
        // empty. `targets` must outlive openVcf, because its destructor closes the descriptor and
        // removes a temporary file.
        SiteSelection selection{request.region, request.targetsPath, targets.copyFd >= 0 ? targets.readPath : ""};
        if (shareRegions != nullptr) selection = SiteSelection{"", *shareRegions, ""};
        if (!openVcf(request.vcfPath, selection, calls.reader, fault)) return false;
    }
    return orderSamples(calls.map, vcfSampleNames(calls.reader), calls.samples, fault);
}

} // namespace zelvora
