// Words and lines longer than anything the tables hold: a genotype string of 2 GiB, streams of
// NUL bytes that never end, and whole numbers padded with any number of zeros. The streams are
// made on the fly, so that no test needs gigabytes of disk or memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

#include "base/input_reader.hpp"
#include "base/run_data.hpp"
#include "base/text_scan.hpp"

namespace zelvora {
namespace {

// A read-only stream of `head`, then `count` copies of `fill` (forever when count is -1), then `tail`.
struct GeneratedText {
    std::string head;
    char fill;
    std::int64_t count;
    std::string tail;
    std::int64_t at = 0;
};

ssize_t readGenerated(void* cookie, char* buffer, std::size_t size) {
    GeneratedText& text = *static_cast<GeneratedText*>(cookie);
    const std::int64_t headEnd = static_cast<std::int64_t>(text.head.size());
    std::size_t done = 0;
    while (done < size) {
        if (text.at < headEnd) {
            buffer[done++] = text.head[static_cast<std::size_t>(text.at++)];
        } else if (text.count < 0 || text.at < headEnd + text.count) {
            std::int64_t left = text.count < 0 ? static_cast<std::int64_t>(size - done) : headEnd + text.count - text.at;
            std::size_t now = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(size - done)));
            std::memset(buffer + done, text.fill, now);
            done += now;
            text.at += static_cast<std::int64_t>(now);
        } else {
            const std::int64_t inTail = text.at - headEnd - text.count;
            if (inTail >= static_cast<std::int64_t>(text.tail.size())) break;
            buffer[done++] = text.tail[static_cast<std::size_t>(inTail)];
            ++text.at;
        }
    }
    return static_cast<ssize_t>(done);
}

std::FILE* openGenerated(GeneratedText& text) {
    std::FILE* stream = fopencookie(&text, "r", cookie_io_functions_t{readGenerated, nullptr, nullptr, nullptr});
    if (stream != nullptr) std::setvbuf(stream, nullptr, _IOFBF, 1 << 16);
    return stream;
}

constexpr std::int64_t TWO_GIB = std::int64_t{1} << 31;

// One past what an int counts: the word is read to its end and the next record stands after it.
TEST(LongWords, AGenotypeStringOfTwoGibibytesIsReadToItsEnd) {
    GeneratedText text{"lake ", 'A', TWO_GIB + 7, " sea CG\n"};
    std::FILE* in = openGenerated(text);
    ASSERT_NE(in, nullptr);
    SiteList sites{};
    sites.nSites = 2;
    Record record{};
    InputFault fault{};
    InputText input{in, {}};
    ASSERT_TRUE(readRecord(input, sites, 1, record, fault)) << fault.text;
    EXPECT_STREQ(record.name, "lake");
    EXPECT_EQ(std::string(record.genotype.data()), std::string(GENOTYPE_MAX, 'A'));
    EXPECT_GT(record.genotypeLength, GENOTYPE_MAX);
    ASSERT_TRUE(readRecord(input, sites, 2, record, fault)) << fault.text;
    EXPECT_STREQ(record.name, "sea");
    EXPECT_STREQ(record.genotype.data(), "CG");
    std::fclose(in);
}

struct WordCase {
    const char* label;
    std::string text;
    int capacity;
    int length;        // as readWord reports it: capacity + 1 for every longer word
    std::string kept;
    bool hasNul;
    std::string next;  // the word after it, "" when a NUL stopped the read
};

void PrintTo(const WordCase& c, std::ostream* os) { *os << c.label; }

const WordCase WORD_CASES[] = {
    {"fits", "abc def", 5, 3, "abc", false, "def"},
    {"fills_the_capacity", "abcde def", 5, 5, "abcde", false, "def"},
    {"one_too_long", "abcdef def", 5, 6, "abcde", false, "def"},
    {"far_too_long", std::string(10000, 'x') + " def", 5, 6, "xxxxx", false, "def"},
    {"nul_inside", std::string("ab\0cd def", 9), 5, 2, "ab", true, ""},
};

class ReadWord : public ::testing::TestWithParam<WordCase> {};

TEST_P(ReadWord, KeepsTheCapacityAndCountsNoFurtherThanOnePast) {
    const WordCase& c = GetParam();
    std::string text = c.text;
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    char buffer[64];
    WordRead word = readWord(in, buffer, c.capacity);
    EXPECT_EQ(word.length, c.length);
    EXPECT_EQ(std::string(buffer), c.kept);
    EXPECT_EQ(word.hasNul, c.hasNul);
    if (!c.hasNul) {
        readWord(in, buffer, c.capacity);
        EXPECT_EQ(std::string(buffer), c.next);
    }
    std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(LongWords, ReadWord, ::testing::ValuesIn(WORD_CASES),
                         [](const ::testing::TestParamInfo<WordCase>& info) { return std::string(info.param.label); });

// A stream of NUL bytes has no end and no blank: the first NUL ends the read.
TEST(EndlessInput, NulBytesStopAWordAndATitle) {
    GeneratedText zeros{"", '\0', -1, ""};
    std::FILE* in = openGenerated(zeros);
    ASSERT_NE(in, nullptr);
    char buffer[8];
    WordRead word = readWord(in, buffer, 7);
    EXPECT_TRUE(word.hasNul);
    std::fclose(in);

    GeneratedText title{std::string(150, 't'), '\0', -1, ""};
    in = openGenerated(title);
    ASSERT_NE(in, nullptr);
    std::array<char, TITLE_MAX + 1> kept{};
    TextPlace place;
    TitleRead read = readTitleLine(in, kept, place);
    EXPECT_TRUE(read.overlong);
    EXPECT_TRUE(read.hasNul);
    std::fclose(in);
}

struct NumberCase {
    const char* label;
    std::string word; // site position 1
    bool accepted;
    int value;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.label; }

const std::string ZEROS(60, '0');

// Any number of leading zeros: the value decides, never the length.
const NumberCase NUMBER_CASES[] = {
    {"leading_zero_makes_octal", ZEROS + "57", true, 47},
    {"octal_marker_kept", "0" + ZEROS + "10", true, 8},
    {"hexadecimal_padded", "0x" + ZEROS + "1A", true, 26},
    {"negative_padded", "-" + ZEROS + "1", true, -1},
    {"padded_zero", ZEROS, true, 0},
    {"padded_largest", "0x" + ZEROS + "7fffffff", true, 2147483647},
    {"padded_too_large", "0x" + ZEROS + "80000000", false, 0},
    {"padded_digit_outside_octal", ZEROS + "8", false, 0},
    {"padded_before_x", ZEROS + "x1A", false, 0},
    {"long_and_not_a_number", ZEROS + "12ab", false, 0},
    {"long_value", std::string(40, '9'), false, 0},
};

class LongNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(LongNumbers, AreReadByValue) {
    const NumberCase& c = GetParam();
    std::string text = "Title\n1\n1\n" + c.word + "\nlake A\n";
    std::FILE* in = fmemopen(text.data(), text.size(), "r");
    ASSERT_NE(in, nullptr);
    SiteList sites{};
    InputFault fault{};
    bool overlong = false;
    InputText input{in, {}};
    EXPECT_EQ(readHeader(input, sites, fault, overlong), c.accepted) << fault.text;
    if (c.accepted) {
        EXPECT_EQ(sites.sitePos[1], c.value);
    } else {
        EXPECT_NE(std::string(fault.text).find("is not a whole number"), std::string::npos) << fault.text;
    }
    std::fclose(in);
}

INSTANTIATE_TEST_SUITE_P(LongWords, LongNumbers, ::testing::ValuesIn(NUMBER_CASES),
                         [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.label); });

} // namespace
} // namespace zelvora
