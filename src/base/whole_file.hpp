// A result file written whole or not at all: the text goes to a file without a name in the folder
// of the file it replaces, is given a temporary name only once written in full and renamed to its
// own at once, so that the file is always the whole text of the last write that completed, never
// a half-written or failed one, and a program that stops on the way leaves nothing behind. The
// run's report and tables and the importer's input file are written this way.
#pragma once

#include <cstdio>
#include <string>

namespace zelvora {

struct WholeFile {
    std::string name;     // as given; empty when no file was asked for
    std::string path;     // the file it replaces: name, or where its links lead
    std::string tempName; // its temporary name, once it has one
    bool stream = false;  // a device, a pipe or an open descriptor, written straight
    bool shown = false;   // tempName is the name that shows an unfinished file (showWholeFile)
    std::FILE* file = nullptr; // open from openWholeFile to finishWholeFile or discardWholeFile
};

// True when the two names lead to the same file: the same file on disk when both exist, else
// the same path once made absolute and its links resolved, a link that leads to no file yet
// included.
bool sameFile(const std::string& a, const std::string& b);

// Creates the new file, without a name, in the folder of the file it replaces, with the
// permissions a new file gets (where the file system has no unnamed files, under a temporary
// name); a name that is a device or a pipe is opened to be written straight instead, and the
// name of an open descriptor (/dev/stdout, /dev/fd/N, ...) is written through that descriptor,
// where it stands and appending where it appends. False when it cannot be created (no such
// folder, no permission, the name is a folder, or a descriptor not open for writing), with errno
// telling why, and then nothing is left behind.
bool openWholeFile(WholeFile& whole);

// The two steps of closeWholeFile, for files that must be named together: finishWholeFile
// closes the new file under a temporary name beside the file it replaces, with that file's
// permissions, and nameWholeFile renames it to its own. Each is false, with errno telling why and
// nothing left of the new file, when it fails; a stream is finished by the first.
bool finishWholeFile(WholeFile& whole, bool written);
bool nameWholeFile(WholeFile& whole);

// Closes the new file and gives it its name, replacing a file of that name; `written`
// tells whether everything written to it went out. False, with nothing left of the new file and
// any old one left as it was, when anything failed.
bool closeWholeFile(WholeFile& whole, bool written);

// Closes the new file and removes what there is of it: a write that failed leaves nothing.
void discardWholeFile(WholeFile& whole);

// Gives the new file, while it is still being written, the name of its own name and `suffix`
// (report.txt.incomplete), replacing a file left under that name, so that what it holds so far
// is on the disk under a name that says it is not finished; the later writes go on into it and
// finishing renames it to its own name. Nothing for a stream. False, errno telling why, when it
// cannot be named so (a name too long, say): the file is then still complete at the end, only
// not shown before.
bool showWholeFile(WholeFile& whole, const char* suffix);

// Closes the new file and leaves it as a stop would (a signal, a failure nothing foresaw): under
// the name showWholeFile gave it, if any, else nothing of it.
void leaveWholeFile(WholeFile& whole);


} // namespace zelvora
