// The tables a run writes on request. Each is written under a temporary name beside its own and
// renamed to its name only once written in full, so that a table file is always a whole table of
// the last run that completed, never a run's half-written or failed table.
#pragma once

#include <cstdio>
#include <string>

namespace zelvora {

struct TableFile {
    std::string name;     // as given; empty when the table was not asked for
    std::string path;     // the file the table replaces: name, or where its links lead
    std::string tempName; // the table while it is being made; empty for a stream
    std::FILE* file = nullptr; // open on tempName from openTableFile to closeTableFile or discardTableFile
};

// True when the two names lead to the same file: the same file on disk when both exist, else
// the same path once made absolute and its links resolved.
bool sameFile(const std::string& a, const std::string& b);

// Creates the table's temporary file beside the file it replaces, with the permissions a new
// file gets; a name that is a device or a pipe is opened to be written straight instead. False
// when it cannot be created (no such directory, no permission, or the name is a directory), and
// then nothing is left behind.
bool openTableFile(TableFile& table);

// Closes the temporary file and renames it to the table's name, replacing a file of that name;
// `written` tells whether everything written to it went out. False, with the temporary file
// removed and any old table left as it was, when anything failed.
bool closeTableFile(TableFile& table, bool written);

// Closes and removes the temporary file, if there is one: a run that failed writes no table.
void discardTableFile(TableFile& table);

} // namespace zelvora
