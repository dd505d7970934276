// The system log.
#pragma once

namespace vantorel {

// printf-style; one line.
void NSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace vantorel
