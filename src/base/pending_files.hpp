// The files a run or a gather is writing, guarded until they are named: whatever is still pending
// when the guard goes, at the end of a run that failed or through an exception nothing foresaw,
// is removed (a report shown as unfinished is left so by an exception, as a signal would leave
// it), so that no step places a removal by hand. A file that was committed is closed and named
// already, and the guard finds nothing of it to remove.
#pragma once

#include <vector>

#include "base/file_commit.hpp"
#include "base/whole_file.hpp"

namespace zelvora {

struct PendingFiles {
    std::vector<WholeFile*> files;   // removed unless named
    std::vector<WholeFile*> reports; // removed unless named; left as they are shown by an exception
    FileCommit commit;               // the files being named together: removed unless all were
    int exceptionsAtStart = 0;

    PendingFiles();
    PendingFiles(const PendingFiles&) = delete;
    PendingFiles& operator=(const PendingFiles&) = delete;
    ~PendingFiles();
};

// `file` is guarded from here on (the object must outlive the guard's end, or be guarded by no
// one when it goes).
void guardFile(PendingFiles& pending, WholeFile& file);
void guardReport(PendingFiles& pending, WholeFile& report);

// Removes now what is pending, as the guard's end would.
void discardPending(PendingFiles& pending);

} // namespace zelvora
