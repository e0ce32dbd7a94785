// Small helpers for the plain-text files the importer reads beside the VCF.
#pragma once

#include <string>

namespace zelvora {

// A spreadsheet saving "UTF-8 text" puts a byte-order mark before the first line; it is no part
// of the first name there. Removes it from `firstLine`; true when there was one.
bool dropByteOrderMark(std::string& firstLine);

// `text` as a message may show it: a byte that is not printable becomes \xNN, as in every
// message of the program, so that a name read from a file cannot hide a byte or move the cursor.
std::string shownText(const std::string& text);

} // namespace zelvora
