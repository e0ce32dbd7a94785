// The .bim's lines read a large block at a time and split into fields in place, with no string
// made per line: at ten million variants the list is read twice (counted, then parsed) and must
// not cost more than the genotypes' read.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcf/import_fault.hpp"

namespace zelvora {

struct BimLines {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
    std::string path;
    std::vector<char> buffer;
    std::size_t begin = 0;  // the next line's first byte in `buffer`
    std::size_t end = 0;    // past the bytes read into `buffer`
    bool atEnd = false;     // the file is read to its end
    int lineNo = 0;         // the line last handed out, from 1
};

// Opens the list at `path` (what: ".bim", for the message); false with the fault set.
bool openBimLines(const std::string& path, BimLines& lines, ImportFault& fault);

// The next line, its LF dropped (a last line without one is a line); false at the end of the
// file, or with the fault set when it could not be read.
bool nextBimLine(BimLines& lines, std::string_view& line, ImportFault& fault);

// True for a line of blanks only (spaces, tabs, a CR), which the lists skip.
bool blankLine(std::string_view line);

// The blank-separated fields of a line, at most `room` of them kept in `fields`; returns how many
// there are.
std::size_t splitFields(std::string_view line, std::string_view* fields, std::size_t room);

} // namespace zelvora
