// One line of a tab-separated table, built in memory and written with one call.
#pragma once

#include <cstdio>
#include <vector>

namespace zelvora {

// The room a row starts with; it grows with its fields (a frequency column per population).
inline constexpr int TABLE_ROW_MAX = 1024;

struct TableRow {
    std::vector<char> text = std::vector<char>(TABLE_ROW_MAX);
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
