/*
 * Holds the one installed backend, borrowed and not owned; asking for it while none is installed
 * prints a message and aborts.
 */
#include "platform/backend/integration.h"

#include <cstdio>
#include <cstdlib>

namespace vantorel {

namespace {
PlatformIntegration* installed = nullptr;
}

void installPlatform(PlatformIntegration* platform) { installed = platform; }

PlatformIntegration& currentPlatform() {
    if (!installed) {
        std::fputs("vantorel: no platform backend installed\n", stderr);
        std::abort();
    }
    return *installed;
}

}  // namespace vantorel
