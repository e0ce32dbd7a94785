#include "base/exit_status.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zelvora {

Failure failureOf(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    Failure failure{status, {}};
    if (length > 0) {
        failure.text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(failure.text.data(), failure.text.size(), format, again);
        failure.text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return failure;
}

Failure fileNotMade(const std::string& name, const char* what, int error) {
    Failure failure = failureOf(EXIT_FILE_NOT_OPENED, "The file %s could not be %s", name.c_str(), what);
    failure.systemReason = std::strerror(error);
    return failure;
}

} // namespace zelvora
