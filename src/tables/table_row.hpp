// One line of a tab-separated table, built in memory and written with one call.
#pragma once

#include <array>
#include <cstdio>

namespace zelvora {

// Wide enough for the longest line of either table: the header of the alleles table with
// nine frequency columns, or a row of twenty-five numbers of NUMBER_TEXT_MAX characters.
inline constexpr int TABLE_ROW_MAX = 1024;

struct TableRow {
    std::array<char, TABLE_ROW_MAX> text;
    int length;
    int fields;
};

void startRow(TableRow& row);

// Each field is set off from the one before by a tab.
void addField(TableRow& row, const char* text);
void addField(TableRow& row, double value);
// A single-precision value (a threshold) is written as the shortest text that reads back to the
// same float: the value the program compares and prints, without the digits widening adds.
void addField(TableRow& row, float value);
void addField(TableRow& row, int value);

// Ends the line with "\n" and writes it; false when the write fails.
bool writeRow(std::FILE* file, TableRow& row);

} // namespace zelvora
