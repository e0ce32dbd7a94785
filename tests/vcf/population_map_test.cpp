/*
 * Runs readPopulationMap on a table of small map texts and checks either the map it builds or the
 * refusal it gives. Each text is written as map.tsv into a directory of its own and read from
 * there. An accepted map is flattened by described into one string, so a single expected string
 * per case serves both outcomes; how that string starts decides which outcome is awaited.
 */
#include "vcf/population_map.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora {
namespace {

using testing::TempDir;

struct MapCase {
    const char* name;
    std::string text;
    std::string read; // "pop:sample,sample pop:sample", or a part of the refusal
};

const std::string REFUSED = "map.tsv ";

// Populations come in the map's order, and under each its samples in theirs: a in lake, b in sea,
// c in lake gives "lake:a,c sea:b".
std::string described(const PopulationMap& map) {
    std::string text;
    for (std::size_t p = 0; p < map.populationNames.size(); ++p) {
        text += (p == 0 ? "" : " ") + map.populationNames[p] + ":";
        bool first = true;
        for (std::size_t i = 0; i < map.sampleNames.size(); ++i)
            if (map.samplePopulation[i] == static_cast<int>(p)) {
                text += (first ? "" : ",") + map.sampleNames[i];
                first = false;
            }
    }
    return text;
}

TEST(PopulationMap, ReadsTheLinesUsersWriteAndRefusesTheRest) {
    const MapCase cases[] = {
        {"tabs", "a\tlake\nb\tsea\nc\tlake\n", "lake:a,c sea:b"},
        {"blanks instead of a tab", "a lake\nb   sea\n", "lake:a sea:b"},
        {"CR LF, comments, blank lines", "# sample\tpopulation\r\na\tlake\r\n\r\n  \nb\tsea\r\n", "lake:a sea:b"},
        {"no final line feed", "a\tlake", "lake:a"},
        {"blank around the population", "a\t lake \n", "lake:a"},
        {"sample name with a blank", "sample 1\tlake\n", "lake:sample 1"},
        {"names are compared exactly", "a\tLake\nb\tlake\n", "Lake:a lake:b"},
        {"sample listed twice", "a\tlake\nb\tsea\na\tsea\n", "map.tsv line 3: the sample \"a\" is listed again (first on line 1)"},
        {"three fields", "a\tlake\tEurope\n", "map.tsv line 1: more than two fields; expected SAMPLE<TAB>POPULATION"},
        {"three words", "a lake Europe\n", "map.tsv line 1: 3 fields; expected SAMPLE<TAB>POPULATION"},
        {"no population", "a\tlake\nb\n", "map.tsv line 2: no population after the sample \"b\""},
        {"empty population", "a\t\n", "map.tsv line 1: no population after the sample \"a\""},
        {"no sample", "\tlake\n", "map.tsv line 1: no sample name before the tab"},
        {"population with a blank", "a\tlake one\n", "map.tsv line 1: the population name \"lake one\" holds a blank"},
        {"no sample at all", "# only a comment\n\n", "map.tsv lists no sample"},
    };
    for (const MapCase& c : cases) {
        TempDir dir;
        testing::writeFile(dir / "map.tsv", c.text);
        PopulationMap map;
        ImportFault fault;
        bool read = readPopulationMap((dir / "map.tsv").string(), map, fault);
        // rfind from position 0 can match only at the start, so this is a prefix test.
        bool refusal = c.read.rfind(REFUSED, 0) == 0;
        ASSERT_EQ(read, !refusal) << c.name << ": " << fault.text;
        if (read) {
            EXPECT_EQ(described(map), c.read) << c.name;
        } else {
            EXPECT_EQ(fault.status, IMPORT_BAD_INPUT) << c.name;
            // A search rather than a comparison, because the fault may name the file with its
            // directory before map.tsv.
            EXPECT_NE(fault.text.find(c.read), std::string::npos) << c.name << ": " << fault.text;
        }
    }
}

} // namespace
} // namespace zelvora
