// The targets file, checked before htslib reads it: htslib takes the form of its first line for
// every line, so a file that mixes CHR<TAB>POS and CHR<TAB>FROM<TAB>TO lines would lose sites.
#pragma once

#include <string>

#include "vcf/import_fault.hpp"

namespace zelvora {

struct TargetsFile {
    std::string readPath; // the file htslib is to read: the given one, or a copy without its byte-order mark
    std::string copyPath; // that copy, removed with this object; empty when there is none
    TargetsFile() = default;
    ~TargetsFile();
    TargetsFile(const TargetsFile&) = delete;
    TargetsFile& operator=(const TargetsFile&) = delete;
};

// Lines that start with '#' are comments. A line is a range when its third tab-separated field
// is a number, and a position otherwise; a file of both is refused, naming the first line of
// the other form. A byte-order mark at the start is left out of the copy htslib reads.
bool checkTargetsFile(const std::string& path, TargetsFile& targets, ImportFault& fault);

} // namespace zelvora
