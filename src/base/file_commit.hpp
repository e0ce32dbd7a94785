// The files of one run or gather given their names together: every file is first complete under a
// temporary name beside its own, and only then are they renamed, one after the other, so that no
// new file stands beside an old one of the same run unless a rename itself fails. A file that
// joins (a table, the report) is written in full first and added with whether that went well.
#pragma once

#include <functional>
#include <vector>

#include "base/whole_file.hpp"

namespace zelvora {

// What a file does besides being finished and named, for a kind of file that needs more (a
// compressed table: compressed once finished, its index named after it): each step may be empty.
struct CommitSteps {
    std::function<bool()> finished; // after every file is finished, before any is named
    std::function<bool()> named;    // right after this file is named
    std::function<void()> done;     // at the end, whatever happened: what is left of the steps goes
};

struct FileCommit {
    std::vector<WholeFile*> files; // in the order they are renamed
    std::vector<bool> written;     // whether everything written to each went out
    std::vector<CommitSteps> steps;
};

// Adds a file to be committed; one never asked for (no name) is left out.
void addToCommit(FileCommit& commit, WholeFile& file, bool written, CommitSteps steps = {});

// Finishes every file (each closed under its temporary name), and only when all are finished
// renames each to its own name, in the order they were added. When any cannot be written in full
// or named, the files not yet renamed are removed and each one that failed is named on the
// console ("The file X could not be written in full"). True when every file was committed.
bool commitFiles(FileCommit& commit);

// Removes every file of the commit: a run that stopped leaves none of them.
void discardCommit(FileCommit& commit);

} // namespace zelvora
