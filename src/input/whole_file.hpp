// A result file written whole or not at all: the text goes to a file without a name in the folder
// of the file it replaces, is given a temporary name only once written in full and renamed to its
// own at once, so that the file is always the whole text of the last write that completed, never
// a half-written or failed one, and a program that stops on the way leaves nothing behind. The
// run's tables and the importer's input file are written this way.
#pragma once

#include <cstdio>
#include <string>

namespace zelvora {

struct WholeFile {
    std::string name;     // as given; empty when no file was asked for
    std::string path;     // the file it replaces: name, or where its links lead
    std::string tempName; // its temporary name, once it has one
    bool stream = false;  // a device or a pipe, written straight
    std::FILE* file = nullptr; // open from openWholeFile to closeWholeFile or discardWholeFile
};

// True when the two names lead to the same file: the same file on disk when both exist, else
// the same path once made absolute and its links resolved, a link that leads to no file yet
// included.
bool sameFile(const std::string& a, const std::string& b);

// Creates the new file, without a name, in the folder of the file it replaces, with the
// permissions a new file gets (where the file system has no unnamed files, under a temporary
// name); a name that is a device or a pipe is opened to be written straight instead. False when
// it cannot be created (no such folder, no permission, or the name is a folder), with errno
// telling why, and then nothing is left behind.
bool openWholeFile(WholeFile& whole);

// Closes the new file and gives it its name, replacing a file of that name; `written`
// tells whether everything written to it went out. False, with nothing left of the new file and
// any old one left as it was, when anything failed.
bool closeWholeFile(WholeFile& whole, bool written);

// Closes the new file and removes what there is of it: a write that failed leaves nothing.
void discardWholeFile(WholeFile& whole);

} // namespace zelvora
