// The real program on inputs and answers that cannot be used as they stand:
// each must end with the documented exit status and a message that says what
// is wrong, write no report from a refused input, and leave the sanitizers silent.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_support.hpp"

namespace zelvora::testing {
namespace {

// Joins `times` copies of a text of any length, where std::string(count, char) repeats a single
// byte. The table needs it for a two-byte UTF-8 letter: 128 copies make 256 bytes, one more than a
// population name may have. A count of 0 or less gives an empty string.
std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int t = 0; t < times; ++t) all += text;
    return all;
}

// A well-formed input: 4 records, 2 sites at positions 57 and 103, two populations. Cases built on
// it fail for their console answers or file names, not for their input. It must stay above
// BAD_CASES, whose rows copy it during static initialization, which runs in order of definition
// within a file.
const std::string GOOD = "Two sites\n4\n2\n57 103\nlake AC\nlake RC\nsea GC\nsea G.\n";

// One run of the program and what it must leave behind. The answers are, in order, the input name,
// the output name and the reply to the permutation prompt, one per line; a row with fewer lines
// tests console input that ends early.
struct BadCase {
    const char* label;
    std::string input;   // written to in.txt
    std::string answers; // the three console answers
    int exitStatus;
    // Looked for as a substring, so a row may give the whole line, with its arrow and line feed,
    // or just a part such as "is the input file" where the path printed is not the point.
    const char* message;   // must appear on the console
    // True lifts the check that out.txt is absent; it does not demand that the file exists. The
    // rows that set it go wrong at the permutation answer, after both file names were accepted.
    bool reportExpected;   // whether out.txt may exist afterwards
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BadCase.
// Without it a failing case would be shown as a dump of the struct's bytes instead of its label.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.label; }

// An input whose only record has the genotype A followed by a NUL. With 2 sites declared the
// string has the right length, so the NUL itself is what gets refused, not a short genotype.
std::string withNul() {
    std::string text = "Title\n1\n2\n1 2\nlake A";
    // Appended on its own because a string built from a plain literal ends at the first NUL:
    // written inside the literal above, it would cut off itself and what follows.
    text.push_back('\0');
    return text + "\n";
}

const BadCase BAD_CASES[] = {
    {"text_for_nLines", "Title\nmany\n2\n1 2\nlake AC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 2, header field nLines (number of records): \"many\" is not a whole number\n", false},
    {"text_for_nSites", "Title\n1\ntwo\n1 2\nlake AC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 3, header field nSites (number of sites): \"two\" is not a whole number\n", false},
    {"digit_outside_octal", "Title\n1\n2\n08 9\nlake AC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 4, header field site position 1: \"08\" is not a whole number\n", false},
    {"number_glued_to_text", "Title\n1\n2\n57,103\nlake AC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 4, header field site position 1: \"57,103\" is not a whole number\n", false},
    {"number_out_of_range", "Title\n99999999999\n2\n1 2\nlake AC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 2, header field nLines (number of records): \"99999999999\" is not a whole number\n", false},
    {"empty_file", "", "in.txt\nout.txt\n0\n", 2, "->The input file is empty\n", false},
    {"title_only", "Title\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 1: the input file ends before the header field nLines (number of records)\n", false},
    {"missing_positions", "Title\n1\n3\n1 2\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 4: the input file ends before the header field site position 3\n", false},
    {"too_few_records", "Title\n5\n2\n1 2\nlake AC\nlake AC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 6: the input file ends after 2 of the 5 records declared in the header\n", false},
    {"name_without_genotype", "Title\n2\n2\n1 2\nlake AC\nlake\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 6, record 2: the file ends after the population name \"lake\", before its genotype string\n", false},
    {"short_genotype", "Title\n2\n3\n1 2 3\nlake ACG\nlake AC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 6, record 2: the genotype string \"AC\" has 2 characters, fewer than the 3 sites\n", false},
    {"one_character_genotype", "Title\n1\n2\n1 2\nlake A\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 5, record 1: the genotype string \"A\" has 1 character, fewer than the 2 sites\n", false},
    {"one_record_missing", "Title\n1\n2\n1 2\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 4: the input file ends after 0 of the 1 record declared in the header\n", false},
    {"more_sites_than_the_file_holds", "Title\n1\n95\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 3: the input file ends before the header field site position 1\n", false},
    {"negative_sites", "Title\n1\n-1\nlake A\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 3, header field nSites: -1 sites declared; a count of sites cannot be negative\n", false},
    {"long_population_name", "Title\n1\n1\n1\n" + std::string(256, 'l') + " A\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 5, record 1: population name \"llllllllllllllllllllllll...\" is longer than 255 characters\n", false},
    // The line is the word's own: a name and its string may stand on different lines, blank and
    // CR LF lines count, and a title of 98 characters still ends its line.
    {"blank_inside_a_name", "Nine sites\n2\n9\n1 2 3 4 5 6 7 8 9\nlake ACGTACGTA\nupper lake ACGTACGTA\n",
     "in.txt\nout.txt\n0\n", 2,
     "->Line 6, record 2: the genotype string \"lake\" has 4 characters, fewer than the 9 sites\n", false},
    {"one_site_too_many", "Title\n1\n3\n1 2 3\n\n\nlake\nAC\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 8, record 1: the genotype string \"AC\" has 2 characters, fewer than the 3 sites\n", false},
    {"crlf_lines", "Title\r\n1\r\n1\r\n\r\nx\r\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 5, header field site position 1: \"x\" is not a whole number\n", false},
    {"title_of_98_characters", std::string(98, 't') + "\nmany\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 2, header field nLines (number of records): \"many\" is not a whole number\n", false},
    {"long_word_cut_when_quoted", "Title\n1\n1\n1\n" + std::string(400, 'n') + " A\n", "in.txt\nout.txt\n0\n", 2,
     "->Line 5, record 1: population name \"nnnnnnnnnnnnnnnnnnnnnnnn...\" is longer than 255 characters\n", false},
    {"name_of_few_letters_and_too_many_bytes", "Title\n1\n1\n1\n" + repeated("\xc3\x96", 128) + " A\n",
     "in.txt\nout.txt\n0\n", 2,
     "->Line 5, record 1: population name \"" "\xc3\x96\xc3\x96\xc3\x96\xc3\x96\xc3\x96\xc3\x96\xc3\x96\xc3\x96"
     "\xc3\x96\xc3\x96\xc3\x96\xc3\x96...\" has 256 bytes, more than 255: the limit counts bytes, and a letter outside "
     "ASCII takes two or more\n",
     false},
    {"nul_in_genotype", withNul(), "in.txt\nout.txt\n0\n", 2, "->Line 5, record 1: the genotype string holds a NUL byte\n",
     false},
    {"nul_in_title", std::string("Ti\0tle\n1\n1\n1\nlake A\n", 20), "in.txt\nout.txt\n0\n", 2,
     "->Line 1: the title line holds a NUL byte: this is not a text file\n", false},
    {"no_console_input", GOOD, "", 2, "->The console input ended before the input file name was given\n", false},
    {"no_output_name", GOOD, "in.txt\n", 2, "->The console input ended before the output file name was given\n",
     false},
    {"answer_not_a_number", GOOD, "in.txt\nout.txt\nyes\n", 2,
     "->The answer yes is not a whole number: permutation test not performed\n", true},
    {"answer_partly_a_number", GOOD, "in.txt\nout.txt\n1x\n", 2,
     "->The answer 1x is not a whole number: permutation test not performed\n", true},
    {"no_answer", GOOD, "in.txt\nout.txt\n", 2,
     "->The console input ended before the answer to the permutation prompt was given\n", true},
    {"output_is_input", GOOD, "in.txt\nin.txt\n0\n", 1, "->The file in.txt is the input file: it is left untouched\n",
     false},
    {"output_is_input_by_other_path", GOOD, "in.txt\n./sub/../in.txt\n0\n", 1, "is the input file", false},
    {"output_is_link_to_input", GOOD, "in.txt\nlink.txt\n0\n", 1, "is the input file", false},
    {"output_is_hard_link_to_input", GOOD, "in.txt\nhard.txt\n0\n", 1, "is the input file", false},
    {"output_is_directory", GOOD, "in.txt\nsub\n0\n", 1, "->The file sub could not be created\n", false},
    // A file that exists but cannot be opened: the specified line, then the system's reason.
    {"input_is_directory", GOOD, "sub\nout.txt\n0\n", 1, "->The file sub was not found\n->Reason: Is a directory\n",
     false},
    {"input_is_a_loop_of_links", GOOD, "loop\nout.txt\n0\n", 1,
     "->The file loop was not found\n->Reason: Too many levels of symbolic links\n", false},
    {"output_device_full", GOOD, "in.txt\n/dev/full\n0\n", 3, "->The file /dev/full could not be written in full\n",
     false},
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, EndsWithItsStatusAndMessage) {
    const BadCase& c = GetParam();
    // A directory for this case alone, so that an out.txt found at the end can only come from this
    // run.
    TempDir dir;
    writeFile(dir / "in.txt", c.input);
    // Serves twice: as a directory given where a file is expected, and as a step in
    // ./sub/../in.txt, a path that resolves only while sub exists.
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(dir / "in.txt", dir / "link.txt");
    // A hard link needs its target to exist, so in.txt is written first. Unlike the symbolic link,
    // it has no path leading back to in.txt: the two names can be matched only by the identity of
    // the file.
    std::filesystem::create_hard_link(dir / "in.txt", dir / "hard.txt");
    // The target is the link's own name, taken relative to its directory, so following it comes
    // back to itself until the system gives up with the error the case expects.
    std::filesystem::create_symlink("loop", dir / "loop");

    // The names in the answers are relative, which is why the run is given the directory that
    // holds the files made above.
    RunResult run = runProgram(c.answers, dir.path);

    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    EXPECT_EQ(run.errors, "") << "sanitizer or runtime report";
    // Matters most for the rows whose output is in.txt under another name: opening it for writing
    // would empty the input even if the program then stopped with the right message.
    EXPECT_EQ(readFile(dir / "in.txt"), c.input) << "the input file must be left untouched";
    if (!c.reportExpected) {
        // Refused before the output was opened: nothing was created or emptied.
        EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
        // With status 3 the output was opened and the writing failed, so the closing line of a
        // refusal is not asked for. That row writes to a device, hence out.txt must still be
        // absent.
        if (c.exitStatus != 3) {
            EXPECT_NE(run.console.find("->TERMINATING PROGRAM!!\n"), std::string::npos);
        }
    }
}

// The label becomes part of the test's name, so a new row needs one that is unique and made of
// letters, digits and underscores; GoogleTest rejects other names.
INSTANTIATE_TEST_SUITE_P(Corpus, BadInput, ::testing::ValuesIn(BAD_CASES),
                         [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.label); });

// Inputs that break a limit the program can absorb: the run completes and says what it did.
struct AbsorbedCase {
    // Also the test's name, under the same rules as a BadCase label. There are no answers or
    // status here: the test gives each row the same answers and expects status 0.
    const char* label;
    std::string input;
    const char* console;    // must appear on the console
    // Compared from the report's first byte, so it also shows that nothing was printed ahead of
    // it.
    const char* reportHead; // the report must start with this
};

void PrintTo(const AbsorbedCase& c, std::ostream* os) { *os << c.label; }

// In the non-ASCII row the genotype is three bytes for two sites: A, C3 and A9. POS counts from 0,
// so POS 1 is C3, and A9 lies past the last site. The console shows that byte as the four
// characters \xC3, while the report holds the raw byte.
const AbsorbedCase ABSORBED_CASES[] = {
    {"title_of_99_characters", std::string(99, 't') + "\n1\n1\n1\nlake A\n",
     "->The title line is longer than 98 characters: only its first 98 are kept\n",
     // cut to 98 characters: no line feed of its own, so no empty line after it
     "tttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttttt\n---"},
    {"genotype_longer_than_94", "Title\n1\n2\n1 2\nlake AC" + std::string(200, 'x') + "\n", "->F-stats completed\n",
     "Title\n\n---"},
    {"non_ascii_bytes_are_unknown_characters", "Title\n1\n2\n1 2\nlake A\xc3\xa9\n",
     "->Unknown character in nuc. seq. LINE 1 POS 1 CHAR \\xC3 \n", // the console shows the byte, the report keeps it
     "Unknown character in nuc. seq. LINE 1 POS 1 CHAR \xc3 \nTitle\n"},
    {"no_records", "Title\n0\n1\n5\n", "->F-stats completed\n", "Title\n\n---"},
};

class AbsorbedInput : public ::testing::TestWithParam<AbsorbedCase> {};

TEST_P(AbsorbedInput, CompletesAndSaysSo) {
    const AbsorbedCase& c = GetParam();
    TempDir dir;
    writeFile(dir / "in.txt", c.input);
    // The last answer, 0, declines the permutation test; the final check below looks for the
    // report's line that says so.
    RunResult run = runProgram("in.txt\nout.txt\n0\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    EXPECT_NE(run.console.find(c.console), std::string::npos) << run.console;
    EXPECT_EQ(run.errors, "");
    std::string report = readFile(dir / "out.txt");
    // Searching backwards from position 0 can match only at position 0, so this is a starts-with
    // test; a head found further down gives npos and fails.
    EXPECT_EQ(report.rfind(c.reportHead, 0), 0u) << report;
    EXPECT_NE(report.find("\nPermutation test not performed\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Corpus, AbsorbedInput, ::testing::ValuesIn(ABSORBED_CASES),
                         [](const ::testing::TestParamInfo<AbsorbedCase>& info) {
                             return std::string(info.param.label);
                         });

// Past the classic 1,649 records and nine populations the test runs as on any other input.
TEST(PermutationLimits, MoreRecordsAndPopulationsThanTheClassicDesignAreTested) {
    TempDir dir;
    std::string input = "Many records\n1650\n1\n1\n";
    // i / 165 runs from 0 to 9, giving p0 to p9, while each i that ends in 9 goes to p10: eleven
    // populations. Record 164 is p0 with C, 165 is p1 with A, 169 is p10 with A. Numbers ending in
    // 9 are odd, so p10 holds only A while the others mix both letters, and the populations differ
    // at the site.
    for (int i = 0; i < 1650; ++i) input += "p" + std::to_string(i % 10 == 9 ? 10 : i / 165) + (i % 2 ? " A\n" : " C\n");
    writeFile(dir / "in.txt", input);
    RunResult run = runProgram("in.txt\nout.txt\n1\n", dir.path);
    EXPECT_EQ(run.exitStatus, 0) << run.console;
    std::string report = readFile(dir / "out.txt");
    // The full count shows that the test ran to its end and was not skipped or cut short for the
    // size of the input.
    EXPECT_NE(report.find("permutations completed: 10000 \n"), std::string::npos);
    EXPECT_NE(report.find("Permutation test completed in"), std::string::npos);
    EXPECT_EQ(run.errors, "");
}


// A pipe hands over its bytes once, so a second pass over the input would find nothing. The
// content is the well-formed GOOD, which leaves the kind of file as the sole reason to refuse.
TEST(InputSources, AnInputThatCannotBeReadTwiceIsRefused) {
    TempDir dir;
    writeFile(dir / "in.txt", GOOD);
    // An assertion that stops the test: without the pipe the program would report a missing file,
    // and the checks below would say nothing about pipes.
    ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
    // The cat in the background gives the pipe a writer, since opening a pipe for reading blocks
    // until there is one. exec then replaces the shell with the command it was given, so the exit
    // status checked below is the program's own.
    writeFile(dir / "feed.sh", "cat in.txt > pipe &\nexec \"$@\"\n");
    RunResult run = runProgram("pipe\nout.txt\n0\n", dir.path, "sh feed.sh");
    EXPECT_EQ(run.exitStatus, 2) << run.console;
    EXPECT_NE(run.console.find("->The file pipe is not a regular file: the input is read more than once, so it must be a "
                               "regular file\n"),
              std::string::npos)
        << run.console;
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

} // namespace
} // namespace zelvora::testing
