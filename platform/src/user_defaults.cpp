#include "platform/user_defaults.h"
#include "atomic_file.h"
#include "plist_file.h"
#include "property_list_values.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <pwd.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <set>
#include <string_view>

#include "platform/backend/integration.h"
#include "platform/system_log.h"

namespace vantorel {

namespace {

// A settings file is a few kilobytes; anything near libplist's 32-bit length
// limit is not ours to parse.
constexpr size_t kMaxFileBytes = 64 * 1024 * 1024;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int64_t leadingInteger(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Accumulate negatively so that INT64_MIN parses; clamp on overflow.
    int64_t value = 0;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const int digit = s[i] - '0';
        if (value < (kMin + digit) / 10) {
            return negative ? kMin : std::numeric_limits<int64_t>::max();
        }
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

int64_t truncated(double d) {
    if (std::isnan(d)) return 0;
    constexpr double kTwo63 = 9223372036854775808.0;
    if (d >= kTwo63) return std::numeric_limits<int64_t>::max();
    if (d < -kTwo63) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

bool stringIsTrue(const std::string& s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < s.size() && s[i] == '0') ++i;
    if (i == s.size()) return false;
    const char c = s[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::string shortestText(double d) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, result.ptr);
}

std::string errnoText(int error) { return std::strerror(error); }

// Creates `dir` and any missing parents, each 0700; an existing folder keeps
// the mode its owner gave it.
bool makeFolders(const std::filesystem::path& dir) {
    // Made, or a folder already; otherwise errno says why not.
    const auto make = [&dir] {
        if (::mkdir(dir.c_str(), 0700) == 0) return true;
        if (errno != EEXIST) return false;
        struct stat st {};
        if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
        errno = ENOTDIR;
        return false;
    };
    if (make()) return true;
    if (errno != ENOENT) return false;
    const auto parent = dir.parent_path();
    if (parent.empty() || parent == dir) {
        errno = ENOENT;
        return false;
    }
    return makeFolders(parent) && make();
}

// What a value is, for a log line that must not show it.
const char* kindOf(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_STRING: return "a text";
        case PLIST_BOOLEAN: return "a boolean";
        case PLIST_UINT:
        case PLIST_REAL: return "a number";
        case PLIST_DICT: return "a dictionary";
        case PLIST_ARRAY: return "a list";
        case PLIST_DATE: return "a date";
        case PLIST_DATA: return "data";
        default: return "a value of another kind";
    }
}

}  // namespace

bool PropertyValue::operator==(const PropertyValue& other) const {
    if (data.index() != other.data.index()) return false;
    if (const auto* opaque = std::get_if<Opaque>(&data)) {
        return nodesEqual(opaque->node.get(), std::get<Opaque>(other.data).node.get());
    }
    return std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Opaque>) {
                return false;
            } else {
                return v == std::get<T>(other.data);
            }
        },
        data);
}

// The file a symbolic link at the store's path led to when it was loaded:
// saves go there while the link still leads to it.
struct LinkedFile {
    std::filesystem::path path;
    dev_t device = 0;
    ino_t inode = 0;
};

// What a save would replace, as lstat sees it: another program's save gives
// it another inode, size or time.
struct FileIdentity {
    bool exists = false;
    bool link = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t modified = 0;  // nanoseconds
    bool operator==(const FileIdentity&) const = default;
};

namespace {

FileIdentity identityOf(const std::filesystem::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return {};
    return {true, S_ISLNK(st.st_mode), st.st_dev, st.st_ino, st.st_size,
            static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

uint64_t contentDigest(std::string_view contents) { return std::hash<std::string_view>{}(contents); }

using Digests = std::map<std::string, uint64_t>;

Digests topLevelDigests(plist_t root) {
    Digests digests;
    forEachDictItem(root, [&](const std::string& key, plist_t value) { digests[key] = nodeDigest(value); });
    return digests;
}

}  // namespace

struct NSUserDefaults::Store {
    PlistPtr root{plist_new_dict()};
    // Arrays of texts kept shared with their owner, out of the tree.
    std::map<std::string, std::shared_ptr<const TextList>> lists;
    // Set when the file's contents could not be read or moved aside, or the
    // folder is not ours: writing would destroy settings we never saw.
    std::optional<std::string> writeRefusal;
    std::optional<LinkedFile> linked;
    bool linkReplacementLogged = false;
    // The file as this store last read or wrote it: its identity, a digest
    // of its bytes and one of each top-level value. An edit made outside is
    // told by these.
    FileIdentity known;
    std::optional<uint64_t> knownDigest;
    Digests base;
    // Keys changed here since the last save was asked for.
    std::set<std::string> unsaved;
    uint64_t changes = 0, changesSaved = 0;
    // Keys whose stored value the program could not use, told once; and
    // those of them a save must keep a copy of the file for first.
    std::set<std::string> reported;
    std::set<std::string> keepFirst;
    // An edit made outside that cannot be read: kept before the next save.
    std::optional<std::string> keepFileFirst;
    std::optional<FileIdentity> unreadableTold;
    // A save found the file changed by another program and did not write.
    bool changedUnderASave = false;
    bool reading = false;
    // The history's array, parsed on a thread while the rest is in use; its
    // key holds an empty array in `root` until then.
    struct ParsedArray {
        PlistPtr array;
        uint64_t digest = 0;
    };
    std::future<ParsedArray> deferred;
    std::string deferredKey;
    // The thread that parses it runs only on what the machine leaves idle,
    // until someone waits for it.
    struct Parser {
        std::atomic<pid_t> thread{0};
        std::atomic<bool> awaited{false};
        void hurry() {
            awaited = true;
            if (const pid_t t = thread.load()) {
                sched_param normal{};
                ::sched_setscheduler(t, SCHED_OTHER, &normal);
            }
        }
        void yieldToStartUp() {
            sched_param idle{};
            ::sched_setscheduler(0, SCHED_IDLE, &idle);
            thread = static_cast<pid_t>(::gettid());
            if (awaited) hurry();
        }
    };
    std::shared_ptr<Parser> parser;
};

namespace {

// Files from this size on have their history parsed apart.
constexpr size_t kDeferredParseBytes = 64 * 1024;

bool startsWithAt(const std::string& s, size_t at, std::string_view what) { return s.compare(at, what.size(), what) == 0; }

// `contents` with the array at the top-level `key` emptied, and that array's
// own XML, when the file is plain enough to cut with certainty: no comments,
// character data sections or document type subset (where markup could hide),
// a UTF-8 file, the key once at the top level, and an array of no arrays or
// dictionaries. Anything else is parsed whole.
// The array's document is made in place in `contents` (taken over), over the
// key before it and the markup after it, so that a long history is not copied.
struct SplitFile {
    std::string rest;
    std::string contents;
    size_t from = 0, length = 0;  // the array's document in `contents`
};
std::optional<SplitFile> splitOutArray(std::string& contents, const std::string& key) {
    const std::string needle = "<key>" + key + "</key>";
    // One pass over the markup: a long history has a '<' every few bytes.
    size_t at = std::string::npos, open = std::string::npos, close = std::string::npos;
    int depth = 0;
    for (const char* p = static_cast<const char*>(std::memchr(contents.data(), '<', contents.size())); p;
         p = static_cast<const char*>(std::memchr(p + 1, '<', contents.size() - (p + 1 - contents.data())))) {
        const size_t i = static_cast<size_t>(p - contents.data());
        // Most tags are texts': skipped on their first letters.
        const char next = i + 1 < contents.size() ? contents[i + 1] : '\0';
        const char after = i + 2 < contents.size() ? contents[i + 2] : '\0';
        if (next == 's' || (next == '/' && after != 'a' && after != 'd')) continue;
        if (startsWithAt(contents, i, "<!--") || startsWithAt(contents, i, "<![CDATA[") ||
            startsWithAt(contents, i, "<!ENTITY"))
            return std::nullopt;
        if (startsWithAt(contents, i, "<!DOCTYPE")) {
            const size_t end = contents.find('>', i);
            if (end == std::string::npos || contents.find('[', i) < end) return std::nullopt;
        } else if (startsWithAt(contents, i, needle)) {
            if (at != std::string::npos || depth != 1) return std::nullopt;
            at = i;
            open = i + needle.size();
            while (open < contents.size() && (contents[open] == ' ' || contents[open] == '\t' ||
                                               contents[open] == '\r' || contents[open] == '\n'))
                ++open;
            if (!startsWithAt(contents, open, "<array>")) return std::nullopt;
        } else if (startsWithAt(contents, i, "<dict/>") || startsWithAt(contents, i, "<array/>")) {
        } else if (startsWithAt(contents, i, "<dict") || startsWithAt(contents, i, "<array")) {
            if (!startsWithAt(contents, i, "<dict>") && !startsWithAt(contents, i, "<array>")) return std::nullopt;
            // Nothing but texts and numbers inside the history's array.
            if (at != std::string::npos && close == std::string::npos && i != open) return std::nullopt;
            ++depth;
        } else if (startsWithAt(contents, i, "</dict>") || startsWithAt(contents, i, "</array>")) {
            --depth;
            if (at != std::string::npos && close == std::string::npos) {
                if (contents[i + 2] != 'a') return std::nullopt;
                close = i;
            }
        }
    }
    if (at == std::string::npos || close == std::string::npos) return std::nullopt;
    if (const size_t prolog = contents.find("?>"); startsWithAt(contents, 0, "<?xml") && prolog != std::string::npos) {
        const std::string head = contents.substr(0, prolog);
        const size_t encoding = head.find("encoding=");
        if (encoding != std::string::npos && head.compare(encoding + 10, 5, "UTF-8") != 0 &&
            head.compare(encoding + 10, 5, "utf-8") != 0)
            return std::nullopt;
    }
    constexpr std::string_view head = "<plist><array>", tail = "</plist>";
    const size_t inner = open + std::strlen("<array>");
    const size_t end = close + std::strlen("</array>");
    // The key before the array is longer than `head`; a valid file has more than `tail` after it.
    if (contents.size() - end < tail.size()) return std::nullopt;
    SplitFile split;
    split.rest = contents.substr(0, open) + "<array/>" + contents.substr(end);
    split.from = inner - head.size();
    contents.replace(split.from, head.size(), head);
    contents.replace(end, tail.size(), tail);
    split.length = end + tail.size() - split.from;
    split.contents = std::move(contents);
    return split;
}

}  // namespace

// What one save writes: the tree as it was, the shared lists as they were,
// and where the file goes.
struct NSUserDefaults::Snapshot {
    PlistPtr root;
    std::map<std::string, std::shared_ptr<const TextList>> lists;
    std::filesystem::path target;
    bool replacesALink = false;
    std::set<std::string> keys;  // changed since the save before
    uint64_t changes = 0;
    FileIdentity expected;       // the file a save may replace
    std::set<std::string> keepFor;  // keys whose unusable value it replaces
    std::optional<std::string> keepWhy;
    bool holds(const TextList* texts) const {
        for (const auto& [key, list] : lists)
            if (list.get() == texts) return true;
        return false;
    }
};

namespace {

std::optional<LinkedFile> linkedFileAt(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
    return LinkedFile{path, st.st_dev, st.st_ino};
}

bool isPlistDictionary(const std::filesystem::path& file) {
    std::string contents;
    std::string failure;
    if (readSmallFile(file, kMaxFileBytes, contents, failure) != FileRead::ok) return false;
    PlistPtr root = parsePlist(contents);
    return root && plist_get_node_type(root.get()) == PLIST_DICT;
}

// Where a save goes: through a link at `file` only to the file it led to at
// load time, still there (or, replaced since, still a property list of this
// user's); otherwise the link itself is replaced, whatever it leads to now.
std::filesystem::path saveTarget(const std::filesystem::path& file, const std::optional<LinkedFile>& linked) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || !linked) return file;
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(file, ec);
    if (ec || resolved != linked->path) return file;
    struct stat now {};
    if (::stat(resolved.c_str(), &now) != 0 || !S_ISREG(now.st_mode)) return file;
    if (now.st_dev == linked->device && now.st_ino == linked->inode) return resolved;
    return now.st_uid == ::geteuid() && isPlistDictionary(resolved) ? resolved : file;
}

struct SaveOutcome {
    std::string error;  // empty when written
    size_t leftOut = 0;
    std::filesystem::path target;
    bool replacedALink = false;
    // Another program changed the file since it was last read: not written.
    bool changedOutside = false;
    FileIdentity identity;  // the file, once written
    uint64_t digest = 0;
    Digests base;
    std::set<std::string> keys;
    uint64_t changes = 0;
    std::filesystem::path keptAs;  // the copy kept before writing, if any
    std::set<std::string> keptFor;
    std::optional<std::string> keptWhy;
};

// `target` as it is now, kept beside it as `<target>.unusable-<time>`: a
// second name for it, else a copy. Empty when there is nothing to keep;
// false with `error` when it could not be kept.
bool keepCopy(const std::filesystem::path& target, std::filesystem::path& keptAs, std::string& error) {
    const std::string base = target.string() + ".unusable-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    std::string contents;
    bool read = false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (::link(target.c_str(), aside.c_str()) == 0) {
            keptAs = aside;
            return true;
        }
        if (errno == ENOENT) return true;
        if (errno == EEXIST) continue;
        // No second name on this file system: a copy.
        if (!read) {
            std::string failure;
            const FileRead result = readSmallFile(target, kMaxFileBytes, contents, failure);
            if (result == FileRead::missing) return true;
            if (result == FileRead::failed) {
                error = failure;
                return false;
            }
            read = true;
        }
        const AtomicWriteResult written = writeFileAtomically(aside, contents, {0600, false, {}}, &error);
        if (written == AtomicWriteResult::taken) continue;
        if (written == AtomicWriteResult::failed) return false;
        keptAs = aside;
        return true;
    }
    error = "every name for the copy is taken";
    return false;
}

// Encodes and writes a snapshot; touches nothing else, so that it can run on
// any thread. `expected` is what the file it replaces must still be.
template <typename Snapshot>
SaveOutcome writeSnapshot(const Snapshot& snapshot, const FileIdentity& expected) {
    const std::filesystem::path& target = snapshot.target;
    plist_t root = snapshot.root.get();
    SaveOutcome outcome;
    outcome.target = target;
    outcome.keys = snapshot.keys;
    outcome.changes = snapshot.changes;
    for (const auto& [key, list] : snapshot.lists) {
        PlistPtr array(plist_new_array());
        for (const auto& text : *list) {
            if (textProblem(text)) {
                ++outcome.leftOut;
                continue;
            }
            // Raw in the XML, such a text would make the file one that other
            // readers refuse: its bytes go as data instead.
            plist_array_append_item(array.get(), xmlCannotCarry(text)
                                                     ? plist_new_data(text.data(), text.size())
                                                     : plist_new_string(text.c_str()));
        }
        plist_dict_set_item(root, key.c_str(), array.release());
    }
    outcome.base = topLevelDigests(root);
    // libplist's XML keeps dates to the whole second and writes -0.0 as 0.
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (!xml) {
        outcome.error = "could not encode the settings";
        return outcome;
    }
    const std::string text(xml, length);
    plist_to_xml_free(xml);

    // An edit made outside since the file was last read is read first, and
    // never written over.
    if (identityOf(target) != expected) {
        outcome.changedOutside = true;
        outcome.error = "another program changed the file; it is read again first";
        return outcome;
    }
    if (snapshot.keepWhy && !keepCopy(target, outcome.keptAs, outcome.error)) {
        outcome.error = "could not keep a copy of the file before replacing what it holds (" + outcome.error + ")";
        return outcome;
    }
    outcome.keptFor = snapshot.keepFor;
    outcome.keptWhy = snapshot.keepWhy;

    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    if (!makeFolders(dir)) {
        outcome.error = errnoText(errno) + " (creating " + dir.string() + ")";
        return outcome;
    }
    std::string error;
    if (writeFileAtomically(target, text, {0600, true, {}}, &error) != AtomicWriteResult::written) {
        outcome.error = error.empty() ? std::string("the write failed") : error;
        return outcome;
    }
    outcome.identity = identityOf(target);
    outcome.digest = contentDigest(text);
    return outcome;
}

}  // namespace

// One thread that writes snapshots in turn. A snapshot asked for while one is
// being written waits; a newer one replaces it, as it holds all it held.
class NSUserDefaults::Saver {
public:
    Saver() : worker_([this] { run(); }) {}
    ~Saver() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        worker_.join();
    }
    void submit(std::unique_ptr<Snapshot> snapshot) {
        std::unique_ptr<Snapshot> superseded;
        {
            std::lock_guard lock(mutex_);
            superseded = std::exchange(next_, std::move(snapshot));
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !next_ && !current_; });
    }
    bool reads(const TextList* texts) {
        std::lock_guard lock(mutex_);
        return (next_ && next_->holds(texts)) || (current_ && current_->holds(texts));
    }
    std::vector<SaveOutcome> takeOutcomes() {
        std::lock_guard lock(mutex_);
        return std::exchange(outcomes_, {});
    }
    bool idle() {
        std::lock_guard lock(mutex_);
        return !next_ && !current_;
    }
    // The file as its owner now knows it, read or written on its own thread:
    // what the next save may replace.
    void fileIs(const FileIdentity& identity) {
        std::lock_guard lock(mutex_);
        chain_ = identity;
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return next_ || stop_; });
            if (!next_) return;
            current_ = std::move(next_);
            // A save asked for while the one before was under way expects
            // the file that one wrote.
            const FileIdentity expected = chain_.value_or(current_->expected);
            lock.unlock();
            SaveOutcome outcome = writeSnapshot(*current_, expected);
            outcome.replacedALink = current_->replacesALink;
            lock.lock();
            chain_ = outcome.error.empty() ? outcome.identity : expected;
            // Let go under the lock: the owner of a list may change it once reads() says no.
            current_.reset();
            outcomes_.push_back(std::move(outcome));
            changed_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::unique_ptr<Snapshot> next_, current_;
    std::vector<SaveOutcome> outcomes_;
    std::optional<FileIdentity> chain_;
    bool stop_ = false;
    std::thread worker_;  // last: started once the rest is ready
};

NSUserDefaults::NSUserDefaults(std::filesystem::path file) : file_(std::move(file)), store_(std::make_unique<Store>()) {
    std::filesystem::path folder = file_.parent_path();
    if (folder.empty()) folder = ".";
    // The folder is the store's own: others must not read the history or
    // put a file of their choosing in its place.
    struct stat dirStat {};
    if (::stat(folder.c_str(), &dirStat) == 0 && S_ISDIR(dirStat.st_mode)) {
        if (dirStat.st_uid != ::geteuid() || (dirStat.st_mode & S_ISVTX)) {
            const std::string owner = dirStat.st_uid != ::geteuid()
                                          ? "belongs to user " + std::to_string(dirStat.st_uid)
                                          : std::string("is shared with other users");
            store_->writeRefusal = "its folder " + owner;
            NSLog("Settings folder %s %s: not reading or writing settings there; using defaults", folder.c_str(),
                  owner.c_str());
            // That line says it all; saves fail without another.
            writeFailureLogged_ = true;
            return;
        }
        if ((dirStat.st_mode & 07777) != 0700) ::chmod(folder.c_str(), 0700);
    }
    // What a save killed half way left behind.
    removeLeftoverTemporaries(folder, temporaryPrefixFor(file_));

    std::string contents;
    std::string failure;
    switch (readSmallFile(file_, kMaxFileBytes, contents, failure)) {
        case FileRead::missing:
            return;
        case FileRead::failed:
            store_->writeRefusal = "it could not be read (" + failure + ")";
            NSLog("Cannot read settings file %s: %s; using defaults and leaving the file alone", file_.c_str(),
                  failure.c_str());
            return;
        case FileRead::ok:
            break;
    }
    store_->knownDigest = contentDigest(contents);

    // A long history is parsed on a thread while the other settings are in use.
    std::optional<SplitFile> split;
    if (contents.size() >= kDeferredParseBytes) split = splitOutArray(contents, "historyTextArray");
    PlistPtr root = parsePlist(split ? split->rest : contents);
    if (root && plist_get_node_type(root.get()) == PLIST_DICT) {
        store_->root = repeatsAKey(root.get()) ? withoutRepeatedKeys(root.get()) : std::move(root);
        store_->base = topLevelDigests(store_->root.get());
        if (split) {
            store_->deferredKey = "historyTextArray";
            store_->parser = std::make_shared<Store::Parser>();
            store_->deferred = std::async(std::launch::async, [s = std::make_shared<SplitFile>(std::move(*split)),
                                                               parser = store_->parser] {
                // Attaching, which waits on other processes' answers, took
                // half as long again beside a parse at full priority.
                parser->yieldToStartUp();
                Store::ParsedArray parsed{parsePlist(std::string_view(s->contents).substr(s->from, s->length))};
                if (parsed.array) parsed.digest = nodeDigest(parsed.array.get());
                return parsed;
            });
        }
        struct stat st {};
        std::error_code ec;
        if (::lstat(file_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            const auto resolved = std::filesystem::canonical(file_, ec);
            if (!ec) store_->linked = linkedFileAt(resolved);
            if (store_->linked)
                removeLeftoverTemporaries(store_->linked->path.parent_path(), temporaryPrefixFor(resolved));
        }
        store_->known = identityOf(saveTarget(file_, store_->linked));
        return;
    }

    setAside(root ? "its top level is not a dictionary" : "it is not a property list", "defaults");
    store_->known = identityOf(file_);
}

void NSUserDefaults::setAside(const char* why, const char* startedWith) const {
    const std::string base = file_.string() + ".corrupt-" + std::to_string(static_cast<long long>(std::time(nullptr)));
    int error = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::string aside = attempt == 0 ? base : base + "-" + std::to_string(attempt);
        if (renameNoReplace(file_, aside)) {
            NSLog("Settings file %s is unusable (%s); moved it to %s and started with %s", file_.c_str(), why,
                  aside.c_str(), startedWith);
            return;
        }
        error = errno;
        if (error != EEXIST) break;
    }
    store_->writeRefusal = std::string("it is unusable and could not be moved aside (") + errnoText(error) + ")";
    NSLog("Settings file %s is unusable (%s) and could not be moved aside: %s; using defaults and leaving it alone",
          file_.c_str(), why, errnoText(error).c_str());
}

void NSUserDefaults::resolveDeferred() const {
    if (!store_->deferred.valid()) return;
    auto [array, digest] = store_->deferred.get();
    const std::string key = std::move(store_->deferredKey);
    if (array && plist_get_node_type(array.get()) == PLIST_ARRAY) {
        store_->base[key] = digest;
        plist_dict_set_item(store_->root.get(), key.c_str(), array.release());
        return;
    }
    // The file as a whole is no property list: it goes aside as it would at
    // load, and the settings read from it so far stay.
    plist_dict_remove_item(store_->root.get(), key.c_str());
    setAside("it is not a property list", "an empty history");
    store_->known = identityOf(file_);
    store_->knownDigest.reset();
    if (saver_) saver_->fileIs(store_->known);
}

NSUserDefaults::~NSUserDefaults() {
    if (store_->deferred.valid()) {
        store_->parser->hurry();
        store_->deferred.wait();
    }
    // The save in progress is finished, not cut short.
    if (saver_) saver_->wait();
    collectFinishedSave();
}

namespace {

// The standard store of one session, with the watch of its file; the
// session keeps it and lets it go before its other services.
class StandardStore {
public:
    StandardStore(SessionService& session, ClockService& clock) : clock_(clock) {
        const SettingsFile file = session.settingsFile();
        defaults_ = std::make_unique<NSUserDefaults>(file.path.value_or(NSUserDefaults::standardPath()));
        defaults_->setSavesInBackground(file.savesInBackground);
        watch_ = session.watchFile(defaults_->path(), [this] { fileChanged(); });
    }
    ~StandardStore() {
        clock_.cancelTimer(reload_);
        watch_.reset();
        defaults_.reset();
    }
    StandardStore(const StandardStore&) = delete;
    StandardStore& operator=(const StandardStore&) = delete;

    NSUserDefaults& defaults() { return *defaults_; }

private:
    void fileChanged() {
        clock_.cancelTimer(reload_);
        reload_ = 0;
        // Not while the history menu is up: it shows the list as it was.
        if (clock_.loopMode() != LoopMode::normal) {
            reload_ = clock_.scheduleTimer(std::chrono::milliseconds(200), [this] {
                reload_ = 0;
                fileChanged();
            });
            return;
        }
        defaults_->reloadIfChangedOutside();
    }

    ClockService& clock_;
    std::unique_ptr<NSUserDefaults> defaults_;
    // Edits of the file made by other programs, read at once.
    std::shared_ptr<void> watch_;
    TimerId reload_ = 0;
};

}  // namespace

NSUserDefaults& NSUserDefaults::standardUserDefaults() {
    PlatformIntegration& platform = currentPlatform();
    std::shared_ptr<void>& kept = platform.session().keptForSession();
    if (!kept) kept = std::make_shared<StandardStore>(platform.session(), platform.clock());
    return static_cast<StandardStore*>(kept.get())->defaults();
}

std::filesystem::path NSUserDefaults::standardPath() {
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        std::filesystem::path homeDir;
        if (home && *home) {
            homeDir = home;
        } else if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
            homeDir = pw->pw_dir;
        }
        config = homeDir / ".config";
    }
    return config / "vantorel" / "com.vantorel.Vantorel.plist";
}

void NSUserDefaults::registerDefaults(const PropertyDictionary& defaults) {
    for (const auto& [key, value] : defaults) registered_[key] = value;
}

std::optional<PropertyValue> NSUserDefaults::objectForKey(const std::string& key) const {
    if (store_->deferred.valid() && key == store_->deferredKey) resolveDeferred();
    if (auto list = store_->lists.find(key); list != store_->lists.end()) {
        PropertyArray array;
        array.reserve(list->second->size());
        for (const auto& text : *list->second) array.emplace_back(text);
        return PropertyValue(std::move(array));
    }
    // A NUL would cut the lookup short and find another key.
    if (key.find('\0') == std::string::npos) {
        if (plist_t node = plist_dict_get_item(store_->root.get(), key.c_str())) return toValue(node);
    }
    const auto registered = registered_.find(key);
    if (registered != registered_.end()) return registered->second;
    return std::nullopt;
}

bool NSUserDefaults::canStore(const PropertyValue& value) {
    std::string problem;
    return toNode(value, problem) != nullptr;
}

void NSUserDefaults::setObject(const PropertyValue& value, const std::string& key) {
    std::string problem;
    PlistPtr node;
    if (const char* why = settingTextProblem(key)) {
        problem = std::string("key: ") + why;
    } else {
        node = toNode(value, problem);
    }
    if (!node) {
        NSLog("Not storing setting \"%s\": %s", key.c_str(), problem.c_str());
        return;
    }
    if (store_->deferred.valid() && key == store_->deferredKey) resolveDeferred();
    collectFinishedSave();
    if (store_->lists.erase(key) == 0 && nodesEqual(plist_dict_get_item(store_->root.get(), key.c_str()), node.get()))
        return;
    plist_dict_set_item(store_->root.get(), key.c_str(), node.release());
    noteChanged(key);
}

void NSUserDefaults::setTextList(std::shared_ptr<const TextList> texts, const std::string& key) {
    if (const char* why = settingTextProblem(key)) {
        NSLog("Not storing setting \"%s\": key: %s", key.c_str(), why);
        return;
    }
    if (store_->deferred.valid() && key == store_->deferredKey) resolveDeferred();
    collectFinishedSave();
    if (!texts) texts = std::make_shared<const TextList>();
    plist_dict_remove_item(store_->root.get(), key.c_str());
    store_->lists[key] = std::move(texts);
    noteChanged(key);
}

std::shared_ptr<const NSUserDefaults::TextList> NSUserDefaults::textListForKey(const std::string& key) {
    if (store_->deferred.valid() && key == store_->deferredKey) resolveDeferred();
    collectFinishedSave();
    if (auto list = store_->lists.find(key); list != store_->lists.end()) return list->second;
    auto texts = std::make_shared<TextList>();
    plist_t node = key.find('\0') == std::string::npos ? plist_dict_get_item(store_->root.get(), key.c_str()) : nullptr;
    if (node) {
        if (plist_get_node_type(node) != PLIST_ARRAY) {
            reportUnusableValue(key, std::string(kindOf(node)) + ", not a list of texts", "an empty list");
            return nullptr;
        }
        const uint32_t count = plist_array_get_size(node);
        texts->reserve(count);
        uint32_t unusable = 0;
        for (uint32_t i = 0; i < count; ++i) {
            plist_t item = plist_array_get_item(node, i);
            const plist_type type = plist_get_node_type(item);
            uint64_t length = 0;
            const char* text = type == PLIST_STRING ? plist_get_string_ptr(item, &length)
                               : type == PLIST_DATA ? plist_get_data_ptr(item, &length)
                                                    : nullptr;
            std::string value(text ? text : "", text ? length : 0);
            // Data is a text only as setTextList writes one: UTF-8 that XML cannot carry.
            if (!text || textProblem(value) || (type == PLIST_DATA && !xmlCannotCarry(value))) {
                ++unusable;
                continue;
            }
            texts->push_back(std::move(value));
        }
        // Anything else in the array stays in the tree, to be written back as it was.
        if (unusable == 0) {
            plist_dict_remove_item(store_->root.get(), key.c_str());
            store_->lists[key] = texts;
        } else {
            reportUnusableValue(key,
                                std::to_string(unusable) + " of its " + std::to_string(count) +
                                    " elements are not texts in UTF-8",
                                "the other " + std::to_string(count - unusable));
        }
        return texts;
    }
    const auto registered = registered_.find(key);
    if (registered == registered_.end()) return nullptr;
    const auto* array = std::get_if<PropertyArray>(&registered->second.data);
    if (!array) return nullptr;
    for (const auto& element : *array)
        if (const auto* text = std::get_if<std::string>(&element.data); text && !textProblem(*text))
            texts->push_back(*text);
    return texts;
}

bool NSUserDefaults::textListIsShared(const std::shared_ptr<const TextList>& texts) const {
    return saver_ && texts && saver_->reads(texts.get());
}

void NSUserDefaults::removeObjectForKey(const std::string& key) {
    if (store_->deferred.valid() && key == store_->deferredKey) resolveDeferred();
    collectFinishedSave();
    bool removed = store_->lists.erase(key) != 0;
    if (key.find('\0') == std::string::npos && plist_dict_get_item(store_->root.get(), key.c_str())) {
        plist_dict_remove_item(store_->root.get(), key.c_str());
        removed = true;
    }
    if (!removed) return;
    noteChanged(key);
}

void NSUserDefaults::noteChanged(const std::string& key) {
    dirty_ = true;
    store_->unsaved.insert(key);
    ++store_->changes;
    // A new value is told afresh if it cannot be used either.
    store_->reported.erase(key);
    changed(key);
}

uint64_t NSUserDefaults::changesMade() const { return store_->changes; }
uint64_t NSUserDefaults::changesSaved() const { return store_->changesSaved; }

void NSUserDefaults::reportUnusableValue(const std::string& key, const std::string& what, const std::string& instead) {
    if (!store_->reported.insert(key).second) return;
    // Only a value read from the file is kept: one set here is in the file
    // (or will be) as it is.
    if (!store_->unsaved.count(key) && store_->base.count(key)) store_->keepFirst.insert(key);
    NSLog("Setting \"%s\" in %s cannot be used (%s); using %s instead. The file keeps it; a copy of the file is kept "
          "beside it before a save replaces it",
          key.c_str(), file_.c_str(), what.c_str(), instead.c_str());
}

struct NSUserDefaults::Observers {
    std::map<uint64_t, std::function<void(const std::string&)>> calls;
    uint64_t next = 0;
};

std::shared_ptr<void> NSUserDefaults::addChangeObserver(std::function<void(const std::string& key)> changed) {
    if (!observers_) observers_ = std::make_shared<Observers>();
    const uint64_t id = observers_->next++;
    observers_->calls.emplace(id, std::move(changed));
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<Observers>(observers_), id](void*) {
        if (auto observers = weak.lock()) observers->calls.erase(id);
    });
}

void NSUserDefaults::changed(const std::string& key) {
    if (!observers_ || observers_->calls.empty()) return;
    // Copied: an observer may add or let go of observers.
    const auto calls = observers_->calls;
    for (const auto& [id, call] : calls)
        if (observers_->calls.count(id)) call(key);
}

int64_t NSUserDefaults::integerForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return 0;
    return std::visit(
        [](const auto& v) -> int64_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, int64_t>) {
                return v;
            } else if constexpr (std::is_same_v<T, double>) {
                return truncated(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return v ? 1 : 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return leadingInteger(v);
            } else if constexpr (std::is_same_v<T, PropertyValue::Opaque>) {
                const auto u = opaqueUnsigned(v);
                if (!u) return 0;
                return *u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                           ? std::numeric_limits<int64_t>::max()
                           : static_cast<int64_t>(*u);
            } else {
                return 0;
            }
        },
        value->data);
}

bool NSUserDefaults::boolForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return false;
    return std::visit(
        [](const auto& v) -> bool {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return v;
            } else if constexpr (std::is_same_v<T, int64_t> || std::is_same_v<T, double>) {
                return v != 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return stringIsTrue(v);
            } else if constexpr (std::is_same_v<T, PropertyValue::Opaque>) {
                const auto u = opaqueUnsigned(v);
                return u && *u != 0;
            } else {
                return false;
            }
        },
        value->data);
}

std::optional<std::string> NSUserDefaults::stringForKey(const std::string& key) const {
    const auto value = objectForKey(key);
    if (!value) return std::nullopt;
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, int64_t>) {
                return std::to_string(v);
            } else if constexpr (std::is_same_v<T, double>) {
                return shortestText(v);
            } else if constexpr (std::is_same_v<T, bool>) {
                return std::string(v ? "1" : "0");
            } else if constexpr (std::is_same_v<T, PropertyValue::Opaque>) {
                const auto u = opaqueUnsigned(v);
                if (!u) return std::nullopt;
                return std::to_string(*u);
            } else {
                return std::nullopt;
            }
        },
        value->data);
}

std::optional<PropertyArray> NSUserDefaults::arrayForKey(const std::string& key) const {
    auto value = objectForKey(key);
    if (!value) return std::nullopt;
    if (auto* array = std::get_if<PropertyArray>(&value->data)) return std::move(*array);
    return std::nullopt;
}

std::unique_ptr<NSUserDefaults::Snapshot> NSUserDefaults::takeSnapshot() {
    resolveDeferred();
    auto snapshot = std::make_unique<Snapshot>();
    snapshot->root.reset(plist_copy(store_->root.get()));
    snapshot->lists = store_->lists;
    snapshot->target = saveTarget(file_, store_->linked);
    struct stat st {};
    snapshot->replacesALink = snapshot->target == file_ && ::lstat(file_.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    snapshot->keys = std::exchange(store_->unsaved, {});
    snapshot->changes = store_->changes;
    snapshot->expected = store_->known;
    // A value the program could not use goes from the file only with a copy
    // of the file kept first.
    for (const std::string& key : store_->keepFirst) {
        plist_t node = store_->lists.count(key) ? nullptr : plist_dict_get_item(store_->root.get(), key.c_str());
        const auto was = store_->base.find(key);
        if (!node || was == store_->base.end() || nodeDigest(node) != was->second) snapshot->keepFor.insert(key);
    }
    for (const std::string& key : snapshot->keepFor) store_->keepFirst.erase(key);
    if (!snapshot->keepFor.empty()) snapshot->keepWhy = "it holds a value that could not be used";
    if (store_->keepFileFirst) snapshot->keepWhy = std::exchange(store_->keepFileFirst, std::nullopt);
    dirty_ = false;
    return snapshot;
}

// What a finished save tells the store: texts left out, where the file now
// is and what it holds; or what is still to be written.
template <typename Outcome>
void NSUserDefaults::noteWritten(const Outcome& outcome) {
    if (outcome.leftOut)
        NSLog("Saved settings to %s without %zu text(s) that are not valid UTF-8 or hold a NUL", file_.c_str(),
              outcome.leftOut);
    if (!outcome.keptAs.empty()) {
        std::string keys;
        for (const std::string& key : outcome.keptFor) keys += (keys.empty() ? "\"" : ", \"") + key + "\"";
        NSLog("Kept the settings file as it was as %s before saving over it: %s",
              outcome.keptAs.c_str(), keys.empty() ? outcome.keptWhy->c_str() : ("it held " + keys + ", which could not be used").c_str());
    }
    if (!outcome.error.empty()) {
        // Written again at the next save.
        dirty_ = true;
        store_->unsaved.insert(outcome.keys.begin(), outcome.keys.end());
        store_->keepFirst.insert(outcome.keptFor.begin(), outcome.keptFor.end());
        if (outcome.keptWhy && outcome.keptAs.empty() && outcome.keptFor.empty() && !store_->keepFileFirst)
            store_->keepFileFirst = outcome.keptWhy;
        if (outcome.changedOutside) store_->changedUnderASave = true;
        return;
    }
    if (outcome.replacedALink && !store_->linkReplacementLogged) {
        NSLog("Settings file %s had become a link to a file that is not the one loaded; replaced the link itself",
              file_.c_str());
        store_->linkReplacementLogged = true;
    }
    store_->linked = outcome.target == file_ ? std::nullopt : linkedFileAt(outcome.target);
    store_->known = outcome.identity;
    store_->knownDigest = outcome.digest;
    store_->base = outcome.base;
    store_->changesSaved = std::max(store_->changesSaved, outcome.changes);
    store_->unreadableTold.reset();
}

void NSUserDefaults::collectFinishedSave() {
    if (!saver_) return;
    for (const SaveOutcome& outcome : saver_->takeOutcomes()) {
        noteWritten(outcome);
        if (outcome.error.empty()) {
            writeFailureLogged_ = false;
            continue;
        }
        if (!writeFailureLogged_ && !outcome.changedOutside) {
            NSLog("Cannot save settings to %s: %s", file_.c_str(), outcome.error.c_str());
            writeFailureLogged_ = true;
        }
    }
}

void NSUserDefaults::setSavesInBackground(bool on) {
    if (on && !saver_) {
        saver_ = std::make_unique<Saver>();
        saver_->fileIs(store_->known);
    }
    if (!on && saver_) {
        saver_->wait();
        collectFinishedSave();
        saver_.reset();
    }
}

void NSUserDefaults::saveInBackground() {
    resolveDeferred();
    if (!saver_) {
        synchronize();
        return;
    }
    collectFinishedSave();
    // Cheap while nothing changed: one stat.
    if (saver_->idle()) readOutsideChange();
    if (!dirty_) return;
    if (store_->writeRefusal) {
        synchronize();  // says why, once
        return;
    }
    saver_->submit(takeSnapshot());
}

size_t NSUserDefaults::removeSetAsideCopies() {
    std::error_code error;
    std::vector<std::filesystem::path> copies;
    // A copy of a linked file is kept beside what the link leads to.
    std::vector<std::filesystem::path> files{file_};
    if (const std::filesystem::path target = saveTarget(file_, store_->linked); target != file_) files.push_back(target);
    for (const std::filesystem::path& file : files) {
        const std::string name = file.filename().string();
        const std::string corrupt = name + ".corrupt-", unusable = name + ".unusable-", temporary = name + ".tmp-";
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
            const std::string other = entry.path().filename().string();
            if (other.starts_with(unusable) || (file == file_ && (other.starts_with(corrupt) || other.starts_with(temporary))))
                copies.push_back(entry.path());
        }
    }
    size_t removed = 0;
    for (const auto& copy : copies) {
        if (std::filesystem::remove(copy, error))
            ++removed;
        else if (error)
            NSLog("Could not delete %s: %s", copy.c_str(), error.message().c_str());
    }
    return removed;
}

bool NSUserDefaults::synchronize() {
    resolveDeferred();
    if (saver_) {
        saver_->wait();
        collectFinishedSave();
    }
    readOutsideChange();
    // What the outside change observers saved.
    if (saver_) {
        saver_->wait();
        collectFinishedSave();
    }
    if (!dirty_) return true;

    auto fail = [&](const std::string& what) {
        if (!writeFailureLogged_) {
            NSLog("Cannot save settings to %s: %s", file_.c_str(), what.c_str());
            writeFailureLogged_ = true;
        }
        return false;
    };
    if (store_->writeRefusal) return fail("left the existing file alone because " + *store_->writeRefusal);

    const std::unique_ptr<Snapshot> snapshot = takeSnapshot();
    SaveOutcome outcome = writeSnapshot(*snapshot, snapshot->expected);
    outcome.replacedALink = snapshot->replacesALink;
    noteWritten(outcome);
    if (saver_ && outcome.error.empty()) saver_->fileIs(outcome.identity);
    if (!outcome.error.empty()) return fail(outcome.error);
    writeFailureLogged_ = false;
    return true;
}

struct NSUserDefaults::OutsideObservers {
    std::map<uint64_t, std::function<void(const std::vector<std::string>&)>> calls;
    uint64_t next = 0;
};

std::shared_ptr<void> NSUserDefaults::addOutsideChangeObserver(
    std::function<void(const std::vector<std::string>& keys)> changed) {
    if (!outsideObservers_) outsideObservers_ = std::make_shared<OutsideObservers>();
    const uint64_t id = outsideObservers_->next++;
    outsideObservers_->calls.emplace(id, std::move(changed));
    return std::shared_ptr<void>(nullptr, [weak = std::weak_ptr<OutsideObservers>(outsideObservers_), id](void*) {
        if (auto observers = weak.lock()) observers->calls.erase(id);
    });
}

bool NSUserDefaults::reloadIfChangedOutside() {
    const bool taken = readOutsideChange();
    // The changes held here that the file does not have yet join it.
    if (taken && dirty_) saveInBackground();
    return taken;
}

bool NSUserDefaults::readOutsideChange() {
    if (store_->reading || store_->writeRefusal) return false;
    store_->reading = true;
    struct Done {
        Store& store;
        ~Done() { store.reading = false; }
    } done{*store_};
    resolveDeferred();
    if (saver_) {
        saver_->wait();
        collectFinishedSave();
    }
    const std::filesystem::path target = saveTarget(file_, store_->linked);
    const FileIdentity now = identityOf(target);
    if (now == store_->known && !store_->changedUnderASave) return false;
    const auto unreadable = [&](const std::string& why) {
        // Compared with this from now on: it is kept before a save replaces it.
        store_->known = now;
        store_->knownDigest.reset();
        if (saver_) saver_->fileIs(now);
        store_->keepFileFirst = "another program changed it and it cannot be read (" + why + ")";
        if (store_->unreadableTold == now) return false;
        store_->unreadableTold = now;
        NSLog("Settings file %s was changed by another program and cannot be read (%s); keeping the settings in "
              "use. The file is kept beside it as it is before the next save",
              file_.c_str(), why.c_str());
        return false;
    };
    store_->changedUnderASave = false;
    // Gone: nothing to take; the next save writes the settings again.
    if (!now.exists) {
        store_->known = now;
        store_->knownDigest.reset();
        if (saver_) saver_->fileIs(now);
        if (!store_->base.empty()) dirty_ = true;
        return false;
    }
    // A link that is not the one loaded is no edit of ours: the next save
    // replaces it, and what it leads to is never read or written.
    if (target == file_ && now.link) {
        store_->known = now;
        if (saver_) saver_->fileIs(now);
        return false;
    }
    std::string contents, failure;
    if (readSmallFile(target, kMaxFileBytes, contents, failure) != FileRead::ok) {
        return unreadable(failure.empty() ? "it went away while being read" : failure);
    }
    const uint64_t digest = contentDigest(contents);
    PlistPtr read;
    if (!store_->knownDigest || *store_->knownDigest != digest) {
        read = parsePlist(contents);
        if (!read || plist_get_node_type(read.get()) != PLIST_DICT) {
            return unreadable(read ? "its top level is not a dictionary" : "it is not a property list");
        }
        if (repeatsAKey(read.get())) read = withoutRepeatedKeys(read.get());
    }
    store_->known = now;
    store_->knownDigest = digest;
    store_->keepFileFirst.reset();
    store_->unreadableTold.reset();
    if (saver_) saver_->fileIs(now);
    if (!read) return false;  // the same bytes under a new name

    Digests theirs = topLevelDigests(read.get());
    std::vector<std::string> taken;
    for (const auto& [key, value] : theirs) {
        const auto was = store_->base.find(key);
        if (was == store_->base.end() || was->second != value) taken.push_back(key);
    }
    for (const auto& [key, value] : store_->base)
        if (!theirs.count(key)) taken.push_back(key);
    // The file's edit wins for every key it changed, over a change made
    // here since the last save too.
    for (const std::string& key : taken) {
        store_->lists.erase(key);
        if (plist_t value = plist_dict_get_item(read.get(), key.c_str()))
            plist_dict_set_item(store_->root.get(), key.c_str(), plist_copy(value));
        else
            plist_dict_remove_item(store_->root.get(), key.c_str());
        store_->unsaved.erase(key);
        store_->reported.erase(key);
        store_->keepFirst.erase(key);
    }
    store_->base = std::move(theirs);
    dirty_ = !store_->unsaved.empty();
    if (taken.empty()) return false;

    std::string names;
    for (const std::string& key : taken) {
        if (!names.empty()) names += ", ";
        names += settingTextProblem(key) ? std::string("(a key that cannot be shown)") : key;
    }
    NSLog("Settings file %s was changed by another program; now in use from it: %s", file_.c_str(), names.c_str());
    for (const std::string& key : taken) changed(key);
    if (outsideObservers_ && !outsideObservers_->calls.empty()) {
        const auto calls = outsideObservers_->calls;
        for (const auto& [id, call] : calls)
            if (outsideObservers_->calls.count(id)) call(taken);
    }
    return true;
}

}  // namespace vantorel
