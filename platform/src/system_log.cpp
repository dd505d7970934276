/*
 * Formats a printf-style message of any length and hands it to the session's log.
 */
#include "platform/system_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/backend/integration.h"

namespace vantorel {

void NSLog(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up a va_list, so it gets a copy and args stays fresh for the writing.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(line.data(), line.size() + 1, format, args);
    va_end(args);
    currentPlatform().session().log(line);
}

}  // namespace vantorel
