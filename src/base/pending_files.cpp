/*
 * Holds plain pointers to files being written and discards them, the commit first, when the guard
 * is destroyed or discardPending is called.
 */
#include "base/pending_files.hpp"

#include <exception>

namespace zelvora {

PendingFiles::PendingFiles() : exceptionsAtStart(std::uncaught_exceptions()) {}

PendingFiles::~PendingFiles() {
    // Compared with the count at construction, not zero: a guard made during another unwinding (1
    // then, 1 now) still ends normally.
    const bool unwinding = std::uncaught_exceptions() > exceptionsAtStart;
    discardCommit(commit);
    for (WholeFile* file : files) discardWholeFile(*file);
    for (WholeFile* report : reports) {
        if (unwinding)
            leaveWholeFile(*report);
        else
            discardWholeFile(*report);
    }
}

void guardFile(PendingFiles& pending, WholeFile& file) { pending.files.push_back(&file); }

void guardReport(PendingFiles& pending, WholeFile& report) { pending.reports.push_back(&report); }

void discardPending(PendingFiles& pending) {
    discardCommit(pending.commit);
    // The lists stay filled, so the destructor goes over the same files again.
    for (WholeFile* file : pending.files) discardWholeFile(*file);
    for (WholeFile* report : pending.reports) discardWholeFile(*report);
}

} // namespace zelvora
