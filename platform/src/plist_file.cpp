#include "plist_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace vantorel {

namespace {

uint64_t bigEndian(const unsigned char* p, int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// Counts the containers of a binary property list from its offset table.
bool binaryIsSafe(std::string_view s) {
    if (s.size() < 8 + 32) return true;  // too short to hold anything: the parser refuses it
    const auto* data = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* trailer = data + s.size() - 32;
    const int offsetSize = trailer[6];
    const uint64_t objects = bigEndian(trailer + 8, 8);
    const uint64_t table = bigEndian(trailer + 24, 8);
    if (offsetSize < 1 || offsetSize > 8 || table >= s.size() || objects > s.size() ||
        table + objects * static_cast<uint64_t>(offsetSize) > s.size() - 32)
        return true;  // malformed: libplist refuses it without recursing
    long containers = 0;
    for (uint64_t i = 0; i < objects; ++i) {
        const uint64_t offset = bigEndian(data + table + i * offsetSize, offsetSize);
        if (offset >= s.size()) continue;
        const unsigned kind = data[offset] >> 4;
        if (kind == 0xA || kind == 0xC || kind == 0xD) ++containers;  // array, set, dictionary
        if (containers > kMaxBinaryPlistContainers) return false;
    }
    return true;
}

bool startsWith(std::string_view s, size_t at, const char* word) {
    return s.compare(at, std::strlen(word), word) == 0;
}

// The deepest nesting of <array> and <dict>, comments and CDATA skipped.
bool xmlIsSafe(std::string_view s) {
    int depth = 0;
    for (size_t i = s.find('<'); i != std::string::npos; i = s.find('<', i + 1)) {
        if (startsWith(s, i, "<!--")) {
            i = s.find("-->", i);
            if (i == std::string::npos) break;
        } else if (startsWith(s, i, "<![CDATA[")) {
            i = s.find("]]>", i);
            if (i == std::string::npos) break;
        } else if (startsWith(s, i, "</array") || startsWith(s, i, "</dict")) {
            --depth;
        } else if (startsWith(s, i, "<array") || startsWith(s, i, "<dict")) {
            const size_t end = s.find('>', i);
            if (end == std::string::npos) break;
            if (s[end - 1] != '/' && ++depth > kMaxPlistNesting) return false;
        }
    }
    return true;
}

// libplist keeps a text's length, yet aborts when asked for a dictionary key
// with a NUL in it, and its XML writer puts a NUL out raw, to be read back
// cut short. The XML form is the one way to see such a key without asking.
bool holdsNulText(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml) return true;
    const bool found = std::memchr(xml, '\0', length) != nullptr;
    plist_to_xml_free(xml);
    return found;
}

}  // namespace

bool plistNestingIsSafe(std::string_view contents) {
    if (contents.compare(0, 6, "bplist") == 0) return binaryIsSafe(contents);
    return xmlIsSafe(contents);
}

FileRead readSmallFile(const std::filesystem::path& file, size_t maxBytes, std::string& contents,
                       std::string& failure) {
    // Non-blocking so that a FIFO left at the path cannot hang the start.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing parent folder or one that is a file means no file yet.
        if (errno == ENOENT || errno == ENOTDIR) return FileRead::missing;
        failure = std::strerror(errno);
        return FileRead::failed;
    }
    struct stat st {};
    std::string problem;
    if (::fstat(fd, &st) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        problem = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        problem = "not a regular file";
    } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        problem = "file too large";
    }
    if (!problem.empty()) {
        failure = problem;
        ::close(fd);
        return FileRead::failed;
    }
    // Read straight into the text, sized as the file is; one that grows meanwhile grows it.
    contents.assign(static_cast<size_t>(st.st_size) + 1, '\0');
    size_t filled = 0;
    for (;;) {
        if (filled == contents.size()) contents.resize(contents.size() * 2);
        const ssize_t n = ::read(fd, contents.data() + filled, contents.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            failure = std::strerror(errno);
            ::close(fd);
            return FileRead::failed;
        }
        if (n == 0) break;
        filled += static_cast<size_t>(n);
        if (filled > maxBytes) {
            failure = "file too large";
            ::close(fd);
            return FileRead::failed;
        }
    }
    ::close(fd);
    contents.resize(filled);
    return FileRead::ok;
}

PlistPtr parsePlist(std::string_view contents) {
    plist_t parsed = nullptr;
    if (!contents.empty() && plistNestingIsSafe(contents))
        plist_from_memory(contents.data(), static_cast<uint32_t>(contents.size()), &parsed);
    PlistPtr root(parsed);
    // Only a file with a NUL byte in it can give a text one.
    if (root && std::memchr(contents.data(), '\0', contents.size()) && holdsNulText(root.get())) return nullptr;
    return root;
}

}  // namespace vantorel
