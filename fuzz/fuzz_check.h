// What every fuzz target does when an invariant breaks: say which, then
// abort, so that libFuzzer keeps the input that broke it.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#define FUZZ_CHECK(condition, ...)                                                                   \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: invariant broken: %s\n  ", __FILE__, __LINE__, #condition); \
            std::fprintf(stderr, __VA_ARGS__);                                                       \
            std::fputc('\n', stderr);                                                                \
            std::abort();                                                                            \
        }                                                                                            \
    } while (0)

namespace vantorel::fuzz {

// A private folder for this process, removed at a normal exit. TMPDIR picks
// where (scripts/fuzz points it at memory: the targets write and sync files).
inline const std::filesystem::path& scratchDir() {
    // Never destroyed: the exit handler still needs it.
    static const std::filesystem::path* dir = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(scratchDir(), ignored);
        });
        return new std::filesystem::path(std::filesystem::canonical(pattern));
    }();
    return *dir;
}

}  // namespace vantorel::fuzz
