// The tables a run writes on request. Each is made as a file without a name in the folder of its
// own, given a temporary name only once written in full and renamed to its own at once, so that
// a table file is always a whole table of the last run that completed, never a run's half-written
// or failed table, and a run that stops on the way leaves nothing behind.
#pragma once

#include <cstdio>
#include <string>

namespace zelvora {

struct TableFile {
    std::string name;     // as given; empty when the table was not asked for
    std::string path;     // the file the table replaces: name, or where its links lead
    std::string tempName; // the table's temporary name, once it has one
    bool stream = false;  // a device or a pipe, written straight
    std::FILE* file = nullptr; // open from openTableFile to closeTableFile or discardTableFile
};

// True when the two names lead to the same file: the same file on disk when both exist, else
// the same path once made absolute and its links resolved, a link that leads to no file yet
// included.
bool sameFile(const std::string& a, const std::string& b);

// Creates the table's file, without a name, in the folder of the file it replaces, with the
// permissions a new file gets (where the file system has no unnamed files, under a temporary
// name); a name that is a device or a pipe is opened to be written straight instead. False when
// it cannot be created (no such folder, no permission, or the name is a folder), with errno
// telling why, and then nothing is left behind.
bool openTableFile(TableFile& table);

// Closes the table's file and gives it the table's name, replacing a file of that name; `written`
// tells whether everything written to it went out. False, with nothing left of the new table and
// any old table left as it was, when anything failed.
bool closeTableFile(TableFile& table, bool written);

// Closes the table's file and removes what there is of it: a run that failed writes no table.
void discardTableFile(TableFile& table);

} // namespace zelvora
