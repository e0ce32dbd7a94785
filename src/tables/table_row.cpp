#include "tables/table_row.hpp"

#include <cstring>

#include "tables/number_text.hpp"

namespace zelvora {

namespace {

// Room for a separator, a number and the line feed is checked once per field, so no
// field can run past the line, whatever the caller adds.
char* nextField(TableRow& row, int longest = NUMBER_TEXT_MAX) {
    const std::size_t needed = static_cast<std::size_t>(row.length) + static_cast<std::size_t>(longest) + 2;
    if (row.text.size() < needed) row.text.resize(2 * needed);
    if (row.fields++ > 0) row.text[row.length++] = '\t';
    return row.text.data() + row.length;
}

template <typename Value>
void addNumberField(TableRow& row, Value value) {
    char* at = nextField(row);
    if (at != nullptr) row.length += numberText(at, value);
}

} // namespace

void startRow(TableRow& row) {
    row.length = 0;
    row.fields = 0;
}

void addField(TableRow& row, const char* text) {
    const int length = static_cast<int>(std::strlen(text));
    char* at = nextField(row, length);
    std::memcpy(at, text, static_cast<std::size_t>(length));
    row.length += length;
}

void addField(TableRow& row, double value) { addNumberField(row, value); }
void addField(TableRow& row, float value) { addNumberField(row, value); }
void addField(TableRow& row, int value) { addNumberField(row, value); }

bool writeRow(std::FILE* file, TableRow& row) {
    row.text[row.length++] = '\n';
    const auto length = static_cast<std::size_t>(row.length);
    return std::fwrite(row.text.data(), 1, length, file) == length;
}

} // namespace zelvora
