// The session's autostart entries after the freedesktop rules.
//
// - An entry is a ".desktop" file in the user's autostart folder or in one of
//   the system's; a user file hides a system file of the same file name, and
//   an earlier system folder one of a later folder. Items are listed in
//   file-name order. An entry that fails to parse, lacks the desktop-entry
//   group, has a Type other than Application, Hidden=true or
//   X-GNOME-Autostart-enabled=false is no item.
// - An item resolves to the program its Exec starts: the first word of Exec
//   after field codes are removed (%% stands for %), unquoted as a shell would;
//   a bare name is looked up in the given search path. When that word is
//   `env`, the program is the first word after its NAME=value settings; when
//   it is sh running `exec "$0"`, the word after that script. The program
//   must be an executable file and is given by its canonical path. A TryExec
//   that names no executable file makes the item fail to resolve too.
// - Adding writes a new user file "<name>.desktop" ("<name>-2.desktop",
//   "-3", ... when that name is used in any of the folders; the name is the
//   program's, as the options give it): an existing file
//   is never replaced. The folder holds a set of files, not a sequence, so
//   "before the first item" cannot be honoured; the new file simply takes its
//   place in file-name order.
// - Removing deletes a user file. A system item, and a user file that shadows
//   a system file of its name, are instead hidden by a user file with
//   Hidden=true (and the item's Type, Name and Exec, for tools that show
//   hidden entries): system files are never written, and deleting a
//   shadowing file would bring the system one back.
// - Files are written whole under a temporary name and renamed into place,
//   mode 0644; the user folder is made 0700 when missing. Temporaries that a
//   kill left behind are removed when the list is opened.
#include "session/autostart_entries.h"

#include "atomic_file.h"
#include "glib_ptr.h"

#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>

namespace vantorel::linux_desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGroup = G_KEY_FILE_DESKTOP_GROUP;
constexpr const char* kEnabledKey = "X-GNOME-Autostart-enabled";
constexpr std::string_view kDesktopSuffix = ".desktop";
// What an Exec line for a program whose path env cannot take starts with,
// and the script sh runs there, as the line's words read once unquoted.
constexpr const char* kShellStart = "/bin/sh -c \"exec \\\"\\$0\\\"\"";
constexpr const char* kShellScript = "exec \"$0\"";

std::string takeString(gchar* s) {
    const GCharPtr owned(s);
    return owned ? std::string(owned.get()) : std::string();
}

std::optional<std::string> stringKey(GKeyFile* file, const char* key) {
    gchar* value = g_key_file_get_string(file, kGroup, key, nullptr);
    if (!value) return std::nullopt;
    return takeString(value);
}

// A key that is missing or not a boolean counts as not set.
std::optional<bool> booleanKey(GKeyFile* file, const char* key) {
    g_autoptr(GError) error = nullptr;
    const gboolean value = g_key_file_get_boolean(file, kGroup, key, &error);
    if (error) return std::nullopt;
    return value != FALSE;
}

bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::vector<std::string> splitList(const std::string& list) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= list.size()) {
        const size_t end = std::min(list.find(':', start), list.size());
        parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Relative entries of XDG variables are invalid and ignored, as are empty
// ones of PATH: a program must not be found in whatever folder is current.
std::vector<fs::path> absoluteDirs(const std::string& list) {
    std::vector<fs::path> dirs;
    for (const auto& part : splitList(list)) {
        if (!part.empty() && part.front() == '/') dirs.emplace_back(part);
    }
    return dirs;
}

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

fs::path homeDir() {
    const std::string home = environment("HOME");
    return home.empty() ? fs::path(g_get_home_dir()) : fs::path(home);
}

// An absolute XDG folder variable, or its fallback.
fs::path baseDir(const char* variable, const fs::path& fallback) {
    const std::string value = environment(variable);
    return !value.empty() && value.front() == '/' ? fs::path(value) : fallback;
}

std::vector<fs::path> baseDirs(const char* variable, const std::string& fallback) {
    std::vector<fs::path> dirs = absoluteDirs(environment(variable));
    return dirs.empty() ? absoluteDirs(fallback) : dirs;
}

bool isRunnableFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && access(path.c_str(), X_OK) == 0;
}

// A program named by path or, without a slash, looked up in `pathEnv`; its
// canonical path, or empty.
std::string locateProgram(const std::string& name, const std::string& pathEnv) {
    if (name.empty()) return {};
    fs::path found;
    if (name.find('/') != std::string::npos) {
        // Autostart has no meaningful working folder to be relative to.
        if (name.front() != '/' || !isRunnableFile(name)) return {};
        found = name;
    } else {
        for (const auto& dir : absoluteDirs(pathEnv)) {
            if (isRunnableFile(dir / name)) {
                found = dir / name;
                break;
            }
        }
        if (found.empty()) return {};
    }
    std::error_code ec;
    fs::path canonical = fs::canonical(found, ec);
    return ec ? std::string() : canonical.string();
}

// Field codes expand to arguments the session supplies; none of them can be
// the program, so they go before the line is split into words.
std::string withoutFieldCodes(const std::string& exec) {
    std::string out;
    for (size_t i = 0; i < exec.size(); ++i) {
        if (exec[i] != '%') {
            out += exec[i];
        } else if (i + 1 < exec.size()) {
            if (exec[i + 1] == '%') out += '%';
            ++i;
        }
    }
    return out;
}

struct KeyFileDeleter {
    void operator()(GKeyFile* file) const { g_key_file_unref(file); }
};
using KeyFile = std::unique_ptr<GKeyFile, KeyFileDeleter>;

KeyFile loadKeyFile(const fs::path& file) {
    std::error_code ec;
    // A FIFO or device named like an entry would block or never end.
    if (!fs::is_regular_file(file, ec)) return nullptr;
    KeyFile keyFile(g_key_file_new());
    if (!g_key_file_load_from_file(keyFile.get(), file.c_str(), G_KEY_FILE_NONE, nullptr)) return nullptr;
    if (!g_key_file_has_group(keyFile.get(), kGroup)) return nullptr;
    return keyFile;
}

// An application entry that is not hidden; `autostart` adds the session's
// autostart switch to the test.
bool isShownApplication(GKeyFile* file, bool autostart) {
    if (stringKey(file, G_KEY_FILE_DESKTOP_KEY_TYPE) != G_KEY_FILE_DESKTOP_TYPE_APPLICATION) return false;
    if (booleanKey(file, G_KEY_FILE_DESKTOP_KEY_HIDDEN).value_or(false)) return false;
    return !autostart || booleanKey(file, kEnabledKey).value_or(true);
}

std::string localizedName(GKeyFile* file) {
    return takeString(g_key_file_get_locale_string(file, kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, nullptr, nullptr));
}

// Our temporaries in the autostart folder: hidden, and not named as entries.
std::string temporaryPrefix(const AutostartOptions& options) { return "." + options.entryName + "-"; }

// Writes `data` as `dir`/`name`, mode 0644, whole or not at all.
AtomicWriteResult writeEntry(const AutostartOptions& options, const std::string& name, const std::string& data,
                             bool replace) {
    return writeFileAtomically(options.userDir / name, data, {0644, replace, temporaryPrefix(options)});
}

std::string keyFileData(GKeyFile* file) { return takeString(g_key_file_to_data(file, nullptr, nullptr)); }

// Where a file name of the autostart folders is found, the first folder
// winning.
struct Candidate {
    fs::path file;
    bool user = false;
    bool shadowsSystemFile = false;
};

std::vector<std::string> entryFileNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() > kDesktopSuffix.size() && endsWith(name, kDesktopSuffix)) names.push_back(name);
    }
    return names;
}

std::map<std::string, Candidate> candidates(const AutostartOptions& options) {
    std::map<std::string, Candidate> found;
    for (const auto& name : entryFileNames(options.userDir)) found[name] = {options.userDir / name, true, false};
    for (const auto& dir : options.systemDirs) {
        for (const auto& name : entryFileNames(dir)) {
            auto [it, inserted] = found.try_emplace(name, Candidate{dir / name, false, false});
            if (!inserted && it->second.user) it->second.shadowsSystemFile = true;
        }
    }
    return found;
}

struct Item {
    std::string fileName;
    Candidate where;
    std::optional<std::string> exec;
    std::optional<std::string> tryExec;
};

class AutostartFolders : public AutostartEntries {
public:
    explicit AutostartFolders(AutostartOptions options) : options_(std::move(options)) {
        // One instance runs at a time, so any temporary of ours is what a
        // write killed half way left behind.
        removeLeftoverTemporaries(options_.userDir, temporaryPrefix(options_));
    }

    std::vector<AutostartEntry> list() override {
        std::vector<AutostartEntry> snapshot;
        for (const auto& [name, where] : candidates(options_)) {
            KeyFile entry = loadKeyFile(where.file);
            if (!entry || !isShownApplication(entry.get(), true)) continue;
            const uint64_t id = nextId_++;
            items_[id] = Item{name, where, stringKey(entry.get(), G_KEY_FILE_DESKTOP_KEY_EXEC),
                              stringKey(entry.get(), G_KEY_FILE_DESKTOP_KEY_TRY_EXEC)};
            snapshot.push_back({id, localizedName(entry.get())});
        }
        return snapshot;
    }

    std::optional<std::string> programOf(const AutostartEntry& entry) override {
        auto it = items_.find(entry.id);
        if (it == items_.end() || !it->second.exec) return std::nullopt;
        if (it->second.tryExec && locateProgram(*it->second.tryExec, options_.pathEnv).empty()) return std::nullopt;
        std::string program = programOfExec(*it->second.exec, options_.pathEnv);
        if (program.empty()) return std::nullopt;
        return program;
    }

    void addFirst(const std::string& displayName, const std::optional<std::string>& icon,
                  const std::string& path) override {
        // A key file holds UTF-8 only; a path that is not cannot be written
        // so that it reads back the same.
        if (path.empty() || path.front() != '/' || !g_utf8_validate(path.data(), path.size(), nullptr)) return;
        const std::string exec = execArgumentForPath(path);
        if (exec.empty()) return;  // only a bare name can have none
        if (g_mkdir_with_parents(options_.userDir.c_str(), 0700) != 0) return;

        KeyFile entry(g_key_file_new());
        GKeyFile* f = entry.get();
        std::string name = takeString(g_utf8_make_valid(displayName.data(), displayName.size()));
        if (name.empty()) name = fs::path(path).filename().string();
        g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_TYPE_APPLICATION);
        g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_NAME, name.c_str());
        g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_EXEC, exec.c_str());
        if (icon && !icon->empty() && g_utf8_validate(icon->data(), icon->size(), nullptr)) {
            g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_ICON, icon->c_str());
        }
        g_key_file_set_boolean(f, kGroup, kEnabledKey, TRUE);
        if (!options_.comment.empty())
            g_key_file_set_string(f, kGroup, G_KEY_FILE_DESKTOP_KEY_COMMENT, options_.comment.c_str());
        const std::string data = keyFileData(f);

        // Bounded, so that a folder that refuses every name cannot hold the
        // caller forever.
        for (int n = 1; n <= 1000; ++n) {
            const std::string fileName =
                options_.entryName + (n == 1 ? std::string() : "-" + std::to_string(n)) + std::string(kDesktopSuffix);
            if (nameUsedBySystem(fileName)) continue;
            if (writeEntry(options_, fileName, data, false) != AtomicWriteResult::taken) return;
        }
    }

    void remove(const AutostartEntry& listed) override {
        auto it = items_.find(listed.id);
        if (it == items_.end()) return;
        const Item removed = it->second;
        items_.erase(it);

        KeyFile entry = loadKeyFile(removed.where.file);
        // The file changed since the snapshot: it is no longer the item that
        // was asked about.
        if (!entry || stringKey(entry.get(), G_KEY_FILE_DESKTOP_KEY_EXEC) != removed.exec) return;
        if (removed.where.user && !removed.where.shadowsSystemFile) {
            std::error_code ec;
            fs::remove(removed.where.file, ec);
            return;
        }
        if (g_mkdir_with_parents(options_.userDir.c_str(), 0700) != 0) return;
        KeyFile hiding(g_key_file_new());
        for (const char* key :
             {G_KEY_FILE_DESKTOP_KEY_TYPE, G_KEY_FILE_DESKTOP_KEY_NAME, G_KEY_FILE_DESKTOP_KEY_EXEC}) {
            // Raw values, so that their escapes stay as they were.
            const GCharPtr value(g_key_file_get_value(entry.get(), kGroup, key, nullptr));
            if (value) g_key_file_set_value(hiding.get(), kGroup, key, value.get());
        }
        g_key_file_set_boolean(hiding.get(), kGroup, G_KEY_FILE_DESKTOP_KEY_HIDDEN, TRUE);
        // A system item gets a new user file, never one written over a user
        // file that appeared since the snapshot; a shadowing user file is the
        // item itself and is replaced.
        writeEntry(options_, removed.fileName, keyFileData(hiding.get()), removed.where.user);
    }

private:
    bool nameUsedBySystem(const std::string& fileName) const {
        for (const auto& dir : options_.systemDirs) {
            std::error_code ec;
            if (fs::exists(dir / fileName, ec)) return true;
        }
        return false;
    }

    AutostartOptions options_;
    std::map<uint64_t, Item> items_;
    uint64_t nextId_ = 1;
};

}  // namespace

std::string programOfExec(const std::string& exec, const std::string& pathEnv) {
    gint argc = 0;
    gchar** argv = nullptr;
    if (!g_shell_parse_argv(withoutFieldCodes(exec).c_str(), &argc, &argv, nullptr)) return {};
    std::string program = locateProgram(argc > 0 ? argv[0] : "", pathEnv);
    // sh is known by the name it is started as: its canonical path may be
    // another shell's.
    if (!program.empty() && argc >= 4 && fs::path(argv[0]).filename() == "sh" && argv[1] == std::string_view("-c") &&
        argv[2] == std::string_view(kShellScript)) {
        program = locateProgram(argv[3], pathEnv);
    } else if (!program.empty() && fs::path(program).filename() == "env") {
        // env with options is left as the program it is.
        gint i = 1;
        while (i < argc && std::strchr(argv[i], '=')) ++i;
        if (i < argc && argv[i][0] != '-') program = locateProgram(argv[i], pathEnv);
    }
    g_strfreev(argv);
    return program;
}

std::string execArgumentForPath(const std::string& path) {
    // A literal % is %% by the desktop-entry rules, yet GLib's loader looks
    // for the program under the Exec word as it stands, %% and all, and
    // refuses the entry. So such a program goes as a quoted argument to a
    // program every session has, by its path: the loader finds that one, and
    // a launch turns %% into % before it runs. env is the plain choice, but
    // it takes any word holding an = for a NAME=value setting; a path with
    // an = goes to sh instead, which runs its $0.
    const bool percent = path.find('%') != std::string::npos;
    const bool equals = path.find('=') != std::string::npos;
    // Either would read a leading - of a bare name as an option.
    if (percent && !path.empty() && path.front() == '-') return {};
    std::string escaped;
    for (char c : path) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    constexpr std::string_view reserved = " \t\n\r\"'\\><~|&;$*?#()`";
    if (!percent && !escaped.empty() && escaped.find_first_of(reserved) == std::string::npos) return escaped;
    std::string quoted = "\"";
    for (char c : escaped) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += "\"";
    if (!percent) return quoted;
    return equals ? std::string(kShellStart) + " " + quoted : "/usr/bin/env " + quoted;
}

AutostartOptions autostartOptionsFromEnvironment(const ProgramIdentity& program) {
    AutostartOptions options;
    options.entryName = program.name;
    options.comment = program.description;
    options.userDir = baseDir("XDG_CONFIG_HOME", homeDir() / ".config") / "autostart";
    for (const auto& dir : baseDirs("XDG_CONFIG_DIRS", "/etc/xdg")) options.systemDirs.push_back(dir / "autostart");
    const char* path = std::getenv("PATH");
    options.pathEnv = path ? path : "/usr/local/bin:/usr/bin:/bin";
    return options;
}

std::unique_ptr<AutostartEntries> openAutostartEntries(const AutostartOptions& options) {
    return std::make_unique<AutostartFolders>(options);
}

std::string displayNameOfProgram(const std::string& path) {
    std::vector<fs::path> dirs{baseDir("XDG_DATA_HOME", homeDir() / ".local/share") / "applications"};
    for (const auto& dir : baseDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) {
        dirs.push_back(dir / "applications");
    }
    const char* pathEnv = std::getenv("PATH");
    return displayNameOfProgram(path, dirs, pathEnv ? pathEnv : "/usr/local/bin:/usr/bin:/bin");
}

std::string displayNameOfProgram(const std::string& path, const std::vector<fs::path>& applicationDirs,
                                 const std::string& pathEnv) {
    std::string fallback = fs::path(path).filename().string();
    if (fallback.empty()) fallback = path;
    std::error_code ec;
    const fs::path target = fs::canonical(path, ec);
    // Only an existing program can be what an entry's Exec resolves to.
    if (ec) return fallback;

    // An entry's identity is its path below the applications folder; the
    // first folder that holds a readable entry of an identity decides for it,
    // hidden or not.
    std::set<std::string> seen;
    for (const auto& dir : applicationDirs) {
        std::map<std::string, fs::path> entries;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            const fs::path& file = it->path();
            if (!endsWith(file.filename().string(), kDesktopSuffix)) continue;
            std::string id = file.lexically_relative(dir).string();
            for (char& c : id) {
                if (c == '/') c = '-';
            }
            entries.emplace(std::move(id), file);
        }
        ec.clear();
        for (const auto& [id, file] : entries) {
            KeyFile entry = loadKeyFile(file);
            if (!entry || !seen.insert(id).second || !isShownApplication(entry.get(), false)) continue;
            const auto exec = stringKey(entry.get(), G_KEY_FILE_DESKTOP_KEY_EXEC);
            if (!exec || programOfExec(*exec, pathEnv) != target.string()) continue;
            std::string name = localizedName(entry.get());
            if (!name.empty()) return name;
        }
    }
    return fallback;
}

}  // namespace vantorel::linux_desktop
