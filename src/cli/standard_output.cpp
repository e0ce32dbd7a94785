#include "cli/standard_output.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdio_ext.h>

#include "base/exit_status.hpp"

namespace zelvora {

int closeStandardOutput(int status) {
    // A closed standard output (`>&-`) that was never written to is no failure: nothing was lost.
    const bool pending = __fpending(stdout) != 0;
    const bool failedBefore = std::ferror(stdout) != 0;
    errno = 0;
    const bool closeFailed = std::fclose(stdout) != 0 && (pending || errno != EBADF);
    if (!failedBefore && !closeFailed) return status;
    const int reason = errno;
    // Standard error, whatever the mode: the dialogue's own console is what failed.
    if (reason != 0)
        std::fprintf(stderr, "zelvora: The standard output could not be written: %s\n", std::strerror(reason));
    else
        std::fprintf(stderr, "zelvora: The standard output could not be written\n");
    return status == EXIT_COMPLETED ? EXIT_WRITE_FAILED : status;
}

} // namespace zelvora
