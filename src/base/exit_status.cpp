/*
 * Formats a failure's reason in full or cut to a byte limit, and adds the system's text for an
 * errno value where a file is concerned.
 */
#include "base/exit_status.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <utility>

namespace zelvora {

Failure failureOf(int status, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses up args, so the writing pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    Failure failure{status, {}};
    if (length > 0) {
        // One byte more for the terminator, dropped again below.
        failure.text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(failure.text.data(), failure.text.size(), format, again);
        failure.text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return failure;
}

Failure failureCutAt(std::size_t maxBytes, int status, const char* format, ...) {
    std::string text(maxBytes + 1, '\0');
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    // vsnprintf returns the uncut length: 9 bytes with maxBytes 5 keep 5; an encoding error leaves
    // the text empty.
    text.resize(length < 0 ? 0 : std::min(static_cast<std::size_t>(length), maxBytes));
    return Failure{status, std::move(text)};
}

Failure fileNotMade(const std::string& name, const char* what, int error) {
    Failure failure = failureOf(EXIT_FILE_NOT_OPENED, "The file %s could not be %s", name.c_str(), what);
    failure.systemReason = std::strerror(error);
    return failure;
}

} // namespace zelvora
