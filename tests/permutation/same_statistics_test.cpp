// Inputs that hold the same data in two spellings must give the same statistics, permutation
// thresholds included: checked through the real program, report and console compared whole
// apart from the elapsed minutes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

struct TestedRun {
    RunResult result;
    std::string report;
};

TestedRun runWithPermutationTest(const std::string& input) {
    TempDir dir;
    writeFile(dir / "in.txt", input);
    TestedRun run;
    run.result = runProgram("in.txt\nout.txt\n1\n", dir.path);
    run.report = readFile(dir / "out.txt");
    return run;
}

// The text without its last line: the elapsed minutes, the one part a second run may change.
std::string withoutLastLine(const std::string& text) {
    if (text.size() < 2) return "";
    const std::size_t end = text.rfind('\n', text.size() - 2);
    return end == std::string::npos ? "" : text.substr(0, end + 1);
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to, std::size_t start = 0) {
    for (std::size_t at = text.find(from, start); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The lines of `text` that `keep` accepts.
template <typename Keep>
std::string keptLines(const std::string& text, Keep keep) {
    std::string kept;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(at, end - at);
        if (keep(line)) kept += line;
        at = end;
    }
    return kept;
}

void expectCompleted(const TestedRun& run) {
    EXPECT_EQ(run.result.exitStatus, 0) << run.result.console.substr(0, 2000);
    EXPECT_EQ(run.result.errors, "") << "sanitizer or runtime report";
    EXPECT_NE(run.report.find("\npermutations completed: 10000 \n"), std::string::npos) << run.report;
}

// North, South, East and West, then 14 records named North again: a fifth population that
// bears the first one's name. Every shuffle must keep five populations, as the statistics
// of the data do, so the same file with the returning block renamed gives the same report.
TEST(SameStatistics, PopulationNameThatComesBackAsARenamedOne) {
    const std::string input = readFile(fixturePath("returning-population-name.txt"));
    const std::size_t lastWest = input.rfind("\nWest ");
    ASSERT_NE(lastWest, std::string::npos);
    const std::string renamed = replaceAll(input, "\nNorth ", "\nNort2 ", lastWest);
    ASSERT_NE(renamed, input);

    const TestedRun returning = runWithPermutationTest(input);
    const TestedRun other = runWithPermutationTest(renamed);
    expectCompleted(returning);
    expectCompleted(other);
    EXPECT_NE(returning.report.find(" North\t\t\t\t(14)\n South\t\t\t\t(14)\n East\t\t\t\t(14)\n West\t\t\t\t(14)\n"
                                    " North\t\t\t\t(14)\n"),
              std::string::npos)
        << returning.report;
    EXPECT_NE(other.report.find(" Nort2\t\t\t\t(14)\n"), std::string::npos) << other.report;
    EXPECT_EQ(withoutLastLine(returning.report), replaceAll(withoutLastLine(other.report), "Nort2", "North"));
    EXPECT_EQ(withoutLastLine(returning.result.console), withoutLastLine(other.result.console));
}

// Seven missing marks, then the same file with an unknown character in place of each: an
// unknown character counts as missing, so only the lines that report it differ.
TEST(SameStatistics, UnknownCharactersAsMissingMarks) {
    const std::string missing = readFile(fixturePath("missing-genotypes.txt"));
    const std::string stand = "Nn?0*x\xe9";
    std::string unknown = missing;
    std::string reportLines;  // the reader's lines, as the report holds them
    std::string consoleLines; // and as the console shows them
    // Records start after the title, the two counts and the positions: four lines.
    std::size_t at = 0;
    for (int line = 0; line < 4; ++line) at = unknown.find('\n', at) + 1;
    int record = 0;
    std::size_t used = 0;
    for (std::size_t lineStart = at, end; lineStart < unknown.size(); lineStart = end + 1) {
        ++record;
        end = unknown.find('\n', lineStart);
        ASSERT_NE(end, std::string::npos);
        const std::size_t genotype = unknown.find(' ', lineStart) + 1;
        for (std::size_t c = genotype; c < end; ++c) {
            if (unknown[c] != '.') continue;
            ASSERT_LT(used, stand.size());
            unknown[c] = stand[used++];
            const std::string line = "Unknown character in nuc. seq. LINE " + std::to_string(record) + " POS " +
                                     std::to_string(c - genotype) + " CHAR " + unknown[c] + " \n";
            reportLines += line;
            // The console shows a byte outside printable ASCII (a lone 0xE9 is no UTF-8) as \xNN.
            const unsigned char byte = static_cast<unsigned char>(unknown[c]);
            char shownByte[8] = {static_cast<char>(byte), '\0'};
            if (byte < 0x20 || byte >= 0x7F) std::snprintf(shownByte, sizeof shownByte, "\\x%02X", byte);
            consoleLines += "->Unknown character in nuc. seq. LINE " + std::to_string(record) + " POS " +
                            std::to_string(c - genotype) + " CHAR " + shownByte + " \n";
        }
    }
    ASSERT_EQ(used, stand.size());

    const TestedRun withMissing = runWithPermutationTest(missing);
    const TestedRun withUnknown = runWithPermutationTest(unknown);
    expectCompleted(withMissing);
    expectCompleted(withUnknown);
    EXPECT_EQ(withoutLastLine(withUnknown.report), reportLines + withoutLastLine(withMissing.report));
    const std::string readerLines = keptLines(withUnknown.result.console, [](const std::string& line) {
        return line.rfind("->Unknown character in nuc. seq. ", 0) == 0;
    });
    EXPECT_EQ(readerLines, consoleLines);
    const std::string otherLines = keptLines(withUnknown.result.console, [](const std::string& line) {
        return line.rfind("->Unknown character in nuc. seq. ", 0) != 0 && line != "Unknow character\n";
    });
    EXPECT_EQ(withoutLastLine(otherLines), withoutLastLine(withMissing.result.console));
}

} // namespace
} // namespace zelvora::testing
