// Standard output is where the help, the version, the dialogue's console and a report given as
// /dev/stdout go: a write to it that failed (a full disk, /dev/full, a closed pipe's EIO) must
// not end the program with status 0, as if everything had been said.
#pragma once

namespace zelvora {

// Flushes and closes standard output; when a write or the close failed, says so on standard
// error and returns the write failure's status in place of a success. Any other status stays.
int closeStandardOutput(int status);

} // namespace zelvora
