// Where a file name leads once its symbolic links are followed, for the writers that replace a
// file by renaming a new one onto it: renamed onto the link itself, the new file would take the
// link's place and leave the file it leads to as it was.
#pragma once

#include <string>

namespace zelvora {

// The descriptor a name stands for, or -1: /dev/stdin, /dev/stdout, /dev/stderr, /dev/fd/N and
// /proc/self/fd/N (also /proc/thread-self/fd/N and /proc/PID/fd/N of this process). Such a name
// is the open descriptor itself, written through it: its link's text is only the name the file
// had when it was opened ("log.txt (deleted)", or the name of a file another has since taken).
int namedDescriptor(const std::string& name);

// Follows `name` through a chain of links to the name that is no link, a link's relative target
// being taken from the link's own folder. That name need not exist: a link that leads nowhere
// yet names the file that a write creates. The chain stops at a name of a descriptor, which is
// the target then. The name itself when it is no link, or cannot be examined (its creation then
// fails with the system's reason). False, with errno set, for a loop of links or a chain longer
// than the system follows (ELOOP), or a link that cannot be read.
bool followLinks(const std::string& name, std::string& target);

} // namespace zelvora
