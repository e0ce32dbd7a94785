// Inputs of the example generator, written out as VCF by a converter of the test's own and
// imported back, give the original's report byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.hpp"
#include "vcf/vcf_import.hpp"
#include "vcf/vcf_test_files.hpp"

namespace zelvora {
namespace {

using testing::TempDir;

struct InputText {
    std::string title;
    int nLines = 0;
    int nSites = 0;
    std::vector<long long> sitePos;
    std::vector<std::string> name, genotype;
};

InputText parseInput(const std::string& text) {
    InputText input;
    std::istringstream in(text);
    std::getline(in, input.title);
    in >> input.nLines >> input.nSites;
    input.sitePos.resize(input.nSites);
    for (long long& pos : input.sitePos) in >> pos;
    for (int i = 0; i < input.nLines; ++i) {
        std::string name, genotype;
        in >> name >> genotype;
        input.name.push_back(name);
        input.genotype.push_back(genotype);
    }
    return input;
}

// The two alleles of each genotype character, '*' for the gap; empty for missing.
std::string allelesOf(char genotype) {
    switch (genotype) {
    case 'A': return "AA"; case 'C': return "CC"; case 'G': return "GG"; case 'T': return "TT";
    case 'R': return "AG"; case 'Y': return "CT"; case 'M': return "AC"; case 'W': return "AT";
    case 'S': return "CG"; case 'K': return "GT";
    case '1': return "A*"; case '2': return "C*"; case '3': return "G*"; case '4': return "T*";
    case '-': return "**";
    default: return "";
    }
}

// REF is the first base met at the site (A when there is none), the other alleles follow in
// the order met. Calls alternate between unphased and phased, and between the allele orders;
// an indel at the same position every tenth site is there to be skipped.
std::string toVcf(const InputText& input, std::string& map) {
    std::vector<std::string> samples;
    for (int i = 0; i < input.nLines; ++i) {
        samples.push_back(input.name[i] + "_" + std::to_string(i + 1));
        map += samples.back() + "\t" + input.name[i] + "\n";
    }
    std::string vcf = testing::vcfHeader(samples);
    for (int s = 0; s < input.nSites; ++s) {
        std::string order;
        for (const std::string& genotype : input.genotype)
            for (char allele : allelesOf(genotype[s]))
                if (allele != '*' && order.find(allele) == std::string::npos) order += allele;
        if (order.empty()) order = "A";
        for (const std::string& genotype : input.genotype)
            if (allelesOf(genotype[s]).find('*') != std::string::npos && order.find('*') == std::string::npos) order += '*';
        std::string alt;
        for (std::size_t k = 1; k < order.size(); ++k) alt += (k == 1 ? "" : ",") + std::string(1, order[k]);
        std::vector<std::string> calls;
        for (int i = 0; i < input.nLines; ++i) {
            std::string pair = allelesOf(input.genotype[i][s]);
            if (pair.empty()) {
                calls.push_back(i % 2 == 0 ? "./." : ".");
                continue;
            }
            std::size_t first = order.find(pair[i % 3 == 0 ? 1 : 0]), second = order.find(pair[i % 3 == 0 ? 0 : 1]);
            calls.push_back(std::to_string(first) + (i % 2 == 0 ? "/" : "|") + std::to_string(second));
        }
        vcf += testing::vcfRecord("1", input.sitePos[s], std::string(1, order[0]), alt.empty() ? "." : alt, calls);
        if (s % 10 == 9)
            vcf += testing::vcfRecord("1", input.sitePos[s], "AC", "A", std::vector<std::string>(calls.size(), "0/1"));
    }
    return vcf;
}

// The report without the elapsed minutes of a permutation test, the one part that is not
// reproducible (a loaded machine can take 0.1 minute where another took 0.0).
std::string reportOf(const std::string& inputPath, const std::string& answer, const TempDir& dir) {
    testing::RunResult run = testing::runProgram(inputPath + "\nreport.txt\n" + answer + "\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0) << inputPath << "\n" << run.console;
    return testing::withoutMinutes(testing::readFile(dir / "report.txt"));
}

TEST(VcfRoundTrip, ImportedGeneratorInputsGiveTheOriginalReport) {
    TempDir dir;
    std::string generated = (dir / "generated.txt").string();
    std::string generator = std::string(ZELVORA_EXAMPLES) + "/../tools/make_example.py";
    std::string command = "python3 '" + generator + "' --pops 9 --sites 94 --individuals 300 --seed 11 --missing 0.05 > '" +
                          generated + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const struct {
        std::string input;
        const char* answer; // the permutation test where it is quick
    } inputs[] = {
        {testing::examplePath("five-lakes.txt"), "0"},
        {generated, "0"},
        {testing::examplePath("lake-river-sea.txt"), "1"},
    };
    for (const auto& each : inputs) {
        InputText original = parseInput(testing::readFile(each.input));
        std::string map;
        testing::writeFile(dir / "calls.vcf", toVcf(original, map));
        testing::writeFile(dir / "map.tsv", map);
        VcfImportOptions options{(dir / "calls.vcf").string(), (dir / "map.tsv").string(),
                                 (dir / "imported.txt").string(), "", "", original.title, {}, {}};
        testing::ImportRun run = testing::runImport(options);
        ASSERT_EQ(run.status, 0) << each.input << "\n" << run.messages;
        std::string expected = reportOf(each.input, each.answer, dir);
        EXPECT_EQ(reportOf("imported.txt", each.answer, dir), expected) << each.input;
        EXPECT_GT(expected.size(), 1000u);
    }
}

} // namespace
} // namespace zelvora
