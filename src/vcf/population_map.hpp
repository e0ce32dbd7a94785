// The population map: which population each sample of the VCF belongs to.
#pragma once

#include <string>
#include <vector>

#include "vcf/import_fault.hpp"

namespace zelvora {

struct PopulationMap {
    std::vector<std::string> populationNames; // in the order of first appearance
    std::vector<std::string> sampleNames;     // in the map's order
    std::vector<int> samplePopulation;        // index into populationNames, per sample
    std::vector<int> sampleLine;              // line of the map, per sample
};

// One SAMPLE<TAB>POPULATION line per sample. A line without a tab may separate the two names
// by blanks instead. Blank lines and lines that start with '#' are skipped; CR LF line ends
// are read like LF, and a byte-order mark before the first line is skipped. A sample listed twice, an empty name, a population name with blanks or
// a line of more than two fields is refused, naming the line.
bool readPopulationMap(const std::string& path, PopulationMap& map, ImportFault& fault);

// The capacity of an input file: population names of at most POP_NAME_MAX bytes. Refused with
// the length found and what to change in the map.
bool checkMapCapacity(const PopulationMap& map, ImportFault& fault);

} // namespace zelvora
