/*
 * Gathers files and commits them in passes over three parallel lists, where index f means the same
 * file in each. A failure in one pass keeps the later ones from starting. Success and failure both
 * end in discardCommit, which empties the lists. The commit holds bare pointers, so each WholeFile
 * must outlive it.
 */
#include "base/file_commit.hpp"

#include <utility>

#include "base/console.hpp"

namespace zelvora {

void addToCommit(FileCommit& commit, WholeFile& file, bool written, CommitSteps steps) {
    if (file.name.empty()) return;
    commit.files.push_back(&file);
    commit.written.push_back(written);
    commit.steps.push_back(std::move(steps));
}

bool commitFiles(FileCommit& commit) {
    const std::size_t count = commit.files.size();
    std::vector<bool> ok(commit.written);
    bool all = true;
    for (std::size_t f = 0; f < count; ++f) {
        // A failure does not stop this loop, so every file that fails here gets its own message
        // below.
        if (ok[f]) ok[f] = finishWholeFile(*commit.files[f], true);
        all = all && ok[f];
    }
    for (std::size_t f = 0; f < count && all; ++f)
        if (commit.steps[f].finished) all = ok[f] = commit.steps[f].finished();
    // What is left to fail is a rename in a folder that holds the file to rename.
    for (std::size_t f = 0; f < count && all; ++f) {
        all = ok[f] = nameWholeFile(*commit.files[f]);
        if (all && commit.steps[f].named) all = ok[f] = commit.steps[f].named();
    }
    for (std::size_t f = 0; f < count; ++f)
        if (!ok[f]) consoleMessage("The file %s could not be written in full", commit.files[f]->name.c_str());
    discardCommit(commit);
    return all;
}

void discardCommit(FileCommit& commit) {
    for (WholeFile* file : commit.files) discardWholeFile(*file);
    for (CommitSteps& steps : commit.steps)
        if (steps.done) steps.done();
    commit.files.clear();
    commit.written.clear();
    commit.steps.clear();
}

} // namespace zelvora
