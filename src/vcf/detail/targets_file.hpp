// The targets file, checked before htslib reads it: htslib takes the form of its first line for
// every line, so a file that mixes CHR<TAB>POS and CHR<TAB>FROM<TAB>TO lines would lose sites.
#pragma once

#include <string>

#include "vcf/import_fault.hpp"

namespace zelvora {

struct TargetsFile {
    std::string readPath; // the file htslib is to read: the given one, or a copy made readable to it
    int copyFd = -1;      // that copy when it has no name (a memory file read through /proc/self/fd)
    std::string copyPath; // that copy when it is a temporary file, removed with this object
    TargetsFile() = default;
    ~TargetsFile();
    TargetsFile(const TargetsFile&) = delete;
    TargetsFile& operator=(const TargetsFile&) = delete;
};

// Lines that start with '#' are comments, and blank lines are skipped. A line is a range when
// its third tab-separated field is a number, and a position otherwise; a file of both, a line
// without a tab, a position that is no whole number or is past what htslib can look up, a control
// byte or a line of more than LINE_BYTES_MAX bytes is refused, naming the line. A file with a
// byte-order mark, a blank line or a comment is read from a copy of its other lines (TargetsScan
// says why); the copy has no name where the system allows, so that nothing of it outlives the
// import, however the import ends.
bool checkTargetsFile(const std::string& path, TargetsFile& targets, ImportFault& fault);

} // namespace zelvora
