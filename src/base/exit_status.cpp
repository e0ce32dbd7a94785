#include "base/exit_status.hpp"

#include <cstdarg>
#include <cstdio>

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

} // namespace zelvora
