// Login items as autostart entries, in private configuration folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include <gio/gdesktopappinfo.h>

#include "../test_support.h"
#include "desktop_support.h"
#include "session/autostart_entries.h"
#include "login_item/login_item.h"
#include "platform/memory/memory_desktop.h"

namespace vantorel {
namespace {

namespace fs = std::filesystem;
using linux_desktop::AutostartOptions;

constexpr const char* kComment = "Search history for the served application's search field";

// A file that cannot be opened reads as empty text. The polling for the marker file further down
// counts on that while the file does not exist yet.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the folders on the way and replaces what the file held. The stream is a temporary,
// closed at the end of the statement, so the content is there for the next reader.
void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// The keys of a key file as written, unparsed values.
std::map<std::string, std::string> keysOf(const std::string& content) {
    std::map<std::string, std::string> keys;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        // Splits at the first '=', so a value may contain more of them. Groups are not told apart,
        // and of two lines with the same key the later wins.
        const auto eq = line.find('=');
        if (eq != std::string::npos && line.front() != '[' && line.front() != '#') {
            keys[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return keys;
}

// The Exec text goes in as given, so a caller has to escape it. `extra` follows as whole lines and
// must bring its own line ends.
std::string entry(const std::string& exec, const std::string& extra = {}, const std::string& name = "Some program") {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + extra;
}

fs::perms permsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// With an error code passed, a folder that does not exist gives an empty list instead of an
// exception. Sorted, because the order of a directory listing is unspecified.
std::vector<std::string> fileNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

struct Listed {
    std::string name;
    // 0 when the item leads to a program, -1 when it does not; the path is empty then.
    int32_t resolved;
    std::string path;
};

// Gives every test its own user folder, system folder and two small programs below one temporary
// folder, so the login items of whoever runs the tests play no part.
class AutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Creates the system folder alone: the user one is left for the code under test to create.
        fs::create_directories(systemDir);
        program = makeProgram(dir / "bin" / "vantorel");
        other = makeProgram(dir / "bin" / "editor");
    }

    static std::string makeProgram(const fs::path& path) {
        writeFile(path, "#!/bin/sh\n");
        fs::permissions(path, static_cast<fs::perms>(0755));
        // The path is made canonical because resolved items are compared with it, and those come
        // back with symbolic links followed, even one on the way to the temporary folder.
        return fs::canonical(path).string();
    }

    // The bin folder stands in for the search path, so a bare "vantorel" in an Exec line finds the
    // test's program and not an installed one. The name after it is the stem of the files written,
    // as in vantorel.desktop.
    AutostartOptions options() const { return {userDir, {systemDir}, (dir / "bin").string(), "vantorel", kComment}; }

    // What a fresh handle lists, each item resolved.
    std::vector<Listed> listing() const {
        // Opened anew each time, so the result shows what is on disk and not what an earlier
        // handle remembered.
        auto list = linux_desktop::openAutostartEntries(options());
        std::vector<Listed> out;
        for (const auto& item : list->list()) {
            const std::optional<std::string> program = list->programOf(item);
            out.push_back({item.name, program ? 0 : -1, program.value_or(std::string())});
        }
        return out;
    }

    void add(const std::string& path, const std::string& name = "Vantorel",
             const std::optional<IconRef>& icon = std::nullopt) {
        linux_desktop::openAutostartEntries(options())->addFirst(
            name, icon ? std::optional<std::string>(icon->name) : std::nullopt, NSURL::fileURLWithPath(path).path);
    }

    // Removes the listed item whose display name is `name`.
    void removeNamed(const std::string& name) {
        // Goes through one handle for listing and removing, and removes every item with that name,
        // not just the first.
        auto list = linux_desktop::openAutostartEntries(options());
        for (const auto& item : list->list()) {
            if (item.name == name) list->remove(item);
        }
    }

    // Has to stay the first member: the folder paths below are built from it in order of
    // declaration.
    testing::TempDir dir;
    fs::path userDir = dir / "config" / "autostart";  // missing until something is written
    fs::path systemDir = dir / "xdg" / "autostart";
    std::string program;
    std::string other;
};

TEST_F(AutostartTest, AddingWritesAnEntryThatResolvesToTheProgram) {
    add(program, "Vantorel", IconRef{"vantorel"});

    // The folder did not exist before, so its mode is what the code chose: open to the user alone,
    // while the entry inside has the usual 0644.
    EXPECT_EQ(permsOf(userDir), static_cast<fs::perms>(0700));
    ASSERT_EQ(fileNames(userDir), std::vector<std::string>{"vantorel.desktop"}) << "a temporary file was left";
    const fs::path file = userDir / "vantorel.desktop";
    EXPECT_EQ(permsOf(file), static_cast<fs::perms>(0644));
    const std::string content = readFile(file);
    // rfind with position 0 can match at the start alone, so this asks whether the file begins
    // with the group header.
    EXPECT_EQ(content.rfind("[Desktop Entry]\n", 0), 0u) << content;
    // The whole map is compared, so a key too many fails as well as one too few.
    EXPECT_EQ(keysOf(content), (std::map<std::string, std::string>{{"Type", "Application"},
                                                                   {"Name", "Vantorel"},
                                                                   {"Exec", program},
                                                                   {"Icon", "vantorel"},
                                                                   {"X-GNOME-Autostart-enabled", "true"},
                                                                   {"Comment", kComment}}));
    const auto listed = listing();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].name, "Vantorel");
    EXPECT_EQ(listed[0].resolved, 0);
    EXPECT_EQ(listed[0].path, program);
}

TEST_F(AutostartTest, AddingWithoutAnIconWritesNoIconKey) {
    add(program);
    const auto keys = keysOf(readFile(userDir / "vantorel.desktop"));
    EXPECT_EQ(keys.count("Icon"), 0u);
    EXPECT_EQ(keys.at("Exec"), program);
}

TEST_F(AutostartTest, APathThatCannotBeWrittenAsUtf8WritesNothing) {
    // The bytes FF and FE occur nowhere in UTF-8, which key files are written in. The empty path
    // is the other input refused; neither call reports anything, so the absent file is the
    // evidence.
    add(dir.path().string() + "/bin/\xff\xfe");
    add("");
    EXPECT_FALSE(fs::exists(userDir / "vantorel.desktop"));
}

TEST_F(AutostartTest, ATakenNameGetsTheNextNumber) {
    writeFile(userDir / "vantorel.desktop", entry(other));
    // A hidden system entry still holds its name: a user file called vantorel-2.desktop would take
    // its place. With the plain name and 2 both taken, the first free number is 3.
    writeFile(systemDir / "vantorel-2.desktop", entry(other, "Hidden=true\n"));
    const std::string before = readFile(userDir / "vantorel.desktop");

    add(program);

    EXPECT_EQ(readFile(userDir / "vantorel.desktop"), before);
    EXPECT_FALSE(fs::exists(userDir / "vantorel-2.desktop")) << "a system entry's name was shadowed";
    ASSERT_TRUE(fs::exists(userDir / "vantorel-3.desktop"));
    EXPECT_EQ(keysOf(readFile(userDir / "vantorel-3.desktop")).at("Exec"), program);
    // Adding does not look for an entry of the same program, so the second call takes number 4.
    // Avoiding doubles is up to the caller, as the test of the application object shows.
    add(program);
    EXPECT_TRUE(fs::exists(userDir / "vantorel-4.desktop"));
}

TEST_F(AutostartTest, TemporariesLeftByAKillAreRemovedAndNothingElse) {
    writeFile(userDir / "vantorel.desktop", entry(program, "", "Vantorel"));
    writeFile(userDir / ".vantorel-Ab12Cd", entry(program, "", "half written"));
    // Dated an hour back, so that it cannot pass for a file still being written.
    fs::last_write_time(userDir / ".vantorel-Ab12Cd", fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Near misses of the temporary's name, which is a dot, the stem, a dash and six characters:
    // one with five, one with seven, one with another stem, and an ordinary entry.
    const std::vector<std::string> others{".vantorel-Ab12C", ".vantorel-Ab12Cde", ".other-Ab12Cd", "editor.desktop"};
    for (const auto& name : others) writeFile(userDir / name, entry(other));
    // Fits the name with its six characters but is a symbolic link, and has to stay along with the
    // folder it points to.
    fs::create_symlink(systemDir, userDir / ".vantorel-Link12");

    // Opening and listing is enough to clear up; nothing is added here. The two items are
    // editor.desktop and vantorel.desktop, as the other names do not end in .desktop.
    const auto listed = listing();
    ASSERT_EQ(listed.size(), 2u);
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {".vantorel-Link12", "vantorel.desktop"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(fileNames(userDir), expected);
}

// The login-item operations of the application object on autostart entries.
class AutostartDesktop : public memory::MemoryDesktop {
public:
    AutostartDesktop(const fs::path& defaults, AutostartOptions options)
        : MemoryDesktop(defaults), options_(std::move(options)) {}
    // Sends the login-item calls of the memory desktop to real files, with a fresh handle for each
    // request.
    std::unique_ptr<AutostartEntries> openAutostartEntries() override {
        return linux_desktop::openAutostartEntries(options_);
    }

private:
    AutostartOptions options_;
};

TEST_F(AutostartTest, TheApplicationObjectAddsQueriesAndRemovesItself) {
    AutostartDesktop desktop(dir / "defaults.plist", options());
    // The bundle path is what the application object takes as itself when it compares login items,
    // so it is set before the first question.
    desktop.setBundlePath(program);
    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));

    setLaunchAutomaticallyOnLogin(NSApp(), true);
    EXPECT_TRUE(isLaunchAutomaticallyOnLogin(NSApp()));
    setLaunchAutomaticallyOnLogin(NSApp(), true);
    EXPECT_EQ(fileNames(userDir), std::vector<std::string>{"vantorel.desktop"}) << "enabled twice, added twice";

    setLaunchAutomaticallyOnLogin(NSApp(), false);
    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));
    // No system entry is involved, so removing deletes the file outright and leaves no hiding
    // entry behind.
    EXPECT_TRUE(fileNames(userDir).empty());
}

TEST_F(AutostartTest, RemovingAUserItemDeletesItsFileOnly) {
    writeFile(userDir / "editor.desktop", entry(other));
    add(program);
    removeNamed("Vantorel");
    EXPECT_EQ(fileNames(userDir), std::vector<std::string>{"editor.desktop"});
}

struct HideCase {
    const char* name;
    friend void PrintTo(const HideCase& c, std::ostream* os) { *os << c.name; }
    bool userCopy;  // the user's own file of the same name shadows the system one
};

class AutostartHideTest : public AutostartTest, public ::testing::WithParamInterface<HideCase> {};

TEST_P(AutostartHideTest, RemovingASystemItemHidesItWithAUserFile) {
    // The system entry's Exec carries an argument the user copy lacks, so the Exec of the hiding
    // file shows which of the two it was made from.
    const std::string systemEntry = entry(program + " --quiet", "Comment=installed\n");
    writeFile(systemDir / "vantorel-system.desktop", systemEntry);
    if (GetParam().userCopy) writeFile(userDir / "vantorel-system.desktop", entry(program));
    // One item in both cases: files of the same name in the two folders count as one.
    ASSERT_EQ(listing().size(), 1u);

    removeNamed("Some program");

    // The system file must stay as it was, byte for byte; hiding happens in the user folder alone.
    EXPECT_EQ(readFile(systemDir / "vantorel-system.desktop"), systemEntry);
    const fs::path hiding = userDir / "vantorel-system.desktop";
    ASSERT_TRUE(fs::exists(hiding));
    EXPECT_EQ(permsOf(hiding), static_cast<fs::perms>(0644));
    const auto keys = keysOf(readFile(hiding));
    EXPECT_EQ(keys.at("Hidden"), "true");
    EXPECT_EQ(keys.at("Type"), "Application");
    EXPECT_EQ(keys.at("Name"), "Some program");
    // With a user copy the plain program path is kept; without one, the system line with --quiet
    // is carried over.
    EXPECT_EQ(keys.at("Exec"), GetParam().userCopy ? program : program + " --quiet");
    EXPECT_TRUE(listing().empty());
    EXPECT_EQ(fileNames(userDir), std::vector<std::string>{"vantorel-system.desktop"});
}

INSTANTIATE_TEST_SUITE_P(Autostart, AutostartHideTest,
                         ::testing::Values(HideCase{"SystemOnly", false}, HideCase{"ShadowedByUserCopy", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, AFileChangedSinceTheSnapshotIsNotRemoved) {
    writeFile(userDir / "mine.desktop", entry(program));
    auto list = linux_desktop::openAutostartEntries(options());
    const auto items = list->list();
    ASSERT_EQ(items.size(), 1u);
    // Rewritten after the listing, so the item in hand describes content that is gone. Removing by
    // file name alone would delete an entry the user has just changed.
    writeFile(userDir / "mine.desktop", entry(other));

    list->remove(items[0]);

    EXPECT_EQ(readFile(userDir / "mine.desktop"), entry(other));
}

// Three items come out of five files: a.desktop is in both folders and the user's counts, b and c
// follow in name order whichever folder they are in, and notes.txt lacks the .desktop ending.
TEST_F(AutostartTest, ItemsComeInFileNameOrderWithUserFilesWinning) {
    writeFile(systemDir / "c.desktop", entry(program, {}, "C"));
    writeFile(userDir / "b.desktop", entry(program, {}, "B"));
    writeFile(systemDir / "a.desktop", entry(program, {}, "A system"));
    writeFile(userDir / "a.desktop", entry(other, {}, "A user"));
    writeFile(userDir / "notes.txt", entry(program));

    const auto listed = listing();
    std::vector<std::string> names;
    for (const auto& l : listed) names.push_back(l.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A user", "B", "C"}));
    ASSERT_EQ(listed.size(), 3u);
    // Checks the program too, since a mix of the user's name with the system's Exec would pass the
    // comparison of names.
    EXPECT_EQ(listed[0].path, other);
}

// Files that are no item, each in the user folder under the name the
// program would write first.
struct NotAnItemCase {
    const char* name;
    friend void PrintTo(const NotAnItemCase& c, std::ostream* os) { *os << c.name; }
    std::string content;
};

class AutostartNotAnItemTest : public AutostartTest, public ::testing::WithParamInterface<NotAnItemCase> {};

TEST_P(AutostartNotAnItemTest, IsNotListedAndNeverTouched) {
    const fs::path file = userDir / "vantorel.desktop";
    writeFile(file, GetParam().content);

    EXPECT_TRUE(listing().empty());
    AutostartDesktop desktop(dir / "defaults.plist", options());
    desktop.setBundlePath(program);
    // The plain name is taken by a file that is no item, so enabling has to write under the next
    // free name, vantorel-2.desktop. Disabling then removes that one and leaves the first as it
    // was.
    setLaunchAutomaticallyOnLogin(NSApp(), true);
    EXPECT_TRUE(isLaunchAutomaticallyOnLogin(NSApp()));
    setLaunchAutomaticallyOnLogin(NSApp(), false);

    EXPECT_EQ(readFile(file), GetParam().content);
    EXPECT_EQ(fileNames(userDir), std::vector<std::string>{"vantorel.desktop"});
}

// Several of these carry an Exec that would resolve, so it is not a missing program that keeps
// them out: it is the Hidden or enabled key, the type, or the group the keys stand in.
INSTANTIATE_TEST_SUITE_P(
    Autostart, AutostartNotAnItemTest,
    ::testing::Values(NotAnItemCase{"Hidden", entry("vantorel", "Hidden=true\n")},
                      NotAnItemCase{"Disabled", entry("vantorel", "X-GNOME-Autostart-enabled=false\n")},
                      NotAnItemCase{"Link",
                                    "[Desktop Entry]\nType=Link\nName=Site\nURL=https://example.org\nExec=vantorel\n"},
                      NotAnItemCase{"NoType", "[Desktop Entry]\nName=Vantorel\nExec=vantorel\n"},
                      NotAnItemCase{"OtherGroupOnly", "[Something Else]\nType=Application\nExec=vantorel\n"},
                      NotAnItemCase{"Garbage", "this is not\na key file \x01\x02\n[[[\n"}, NotAnItemCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, AUserFileHidesTheSystemFileOfItsName) {
    writeFile(systemDir / "editor.desktop", entry(program));
    writeFile(userDir / "editor.desktop", entry(program, "Hidden=true\n"));
    // The hidden user file ends the matter for that name; there is no falling back to the system
    // file, although that one would resolve.
    EXPECT_TRUE(listing().empty());
}

TEST_F(AutostartTest, AnItemForAnotherProgramIsListedButIsNotThisOne) {
    writeFile(userDir / "editor.desktop", entry(other));
    const auto listed = listing();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].resolved, 0);
    EXPECT_EQ(listed[0].path, other);
    EXPECT_NE(listed[0].path, program);

    AutostartDesktop desktop(dir / "defaults.plist", options());
    desktop.setBundlePath(program);
    // An item counts as this program by the path it leads to, so another program's entry does not
    // make the answer true.
    EXPECT_FALSE(isLaunchAutomaticallyOnLogin(NSApp()));
}

struct ResolveCase {
    const char* name;
    friend void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }
    std::string extra;  // lines after Type and Name; "$BIN" is the programs' folder
    bool resolves;
};

class AutostartResolveTest : public AutostartTest, public ::testing::WithParamInterface<ResolveCase> {};

TEST_P(AutostartResolveTest, ResolvesOnlyToAProgramThatCanRun) {
    // Exists so that the unquoted case fails for the right reason: the line is split at the space
    // and "$BIN/two" is looked up, which is not there.
    makeProgram(dir / "bin" / "two words");
    writeFile(dir / "bin" / "not-executable", "#!/bin/sh\n");
    fs::create_symlink(dir / "bin" / "vantorel", dir / "bin" / "vantorel-link");
    std::string extra = GetParam().extra;
    // The folder is known at run time alone, so each "$BIN" in the case is replaced here, four
    // characters at a time, until none is left.
    for (size_t at; (at = extra.find("$BIN")) != std::string::npos;) extra.replace(at, 4, (dir / "bin").string());
    writeFile(userDir / "item.desktop", "[Desktop Entry]\nType=Application\nName=Item\n" + extra);

    const auto listed = listing();
    ASSERT_EQ(listed.size(), 1u) << "an item that does not resolve is still an item";
    if (GetParam().resolves) {
        EXPECT_EQ(listed[0].resolved, 0);
        EXPECT_EQ(listed[0].path, program);
    } else {
        EXPECT_NE(listed[0].resolved, 0) << listed[0].path;
    }
}

// ShellRunningItsZero, traced: the file holds "exec \\"\\$0\\"" in quotes, the key file rules
// halve the backslashes, and the Exec rules take off the rest, so sh gets exec "$0" with the next
// word as $0. That word is the program the item stands for, not /bin/sh. In FieldCodesAndArguments
// the leading %i is dropped and the first real word counts.
INSTANTIATE_TEST_SUITE_P(
    Autostart, AutostartResolveTest,
    ::testing::Values(ResolveCase{"BareNameInPath", "Exec=vantorel\n", true},
                      ResolveCase{"FieldCodesAndArguments", "Exec=%i $BIN/vantorel --start %U %%x\n", true},
                      ResolveCase{"QuotedProgram", "Exec=\"$BIN/vantorel\" -q\n", true},
                      ResolveCase{"ShellRunningItsZero", "Exec=/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" $BIN/vantorel\n", true},
                      ResolveCase{"SymlinkGivesTheCanonicalPath", "Exec=$BIN/vantorel-link\n", true},
                      ResolveCase{"TryExecFound", "TryExec=vantorel\nExec=vantorel\n", true},
                      ResolveCase{"MissingProgram", "Exec=$BIN/gone --start\n", false},
                      ResolveCase{"BareNameNotInPath", "Exec=no-such-program-here\n", false},
                      ResolveCase{"NotExecutable", "Exec=$BIN/not-executable\n", false},
                      ResolveCase{"AFolder", "Exec=$BIN\n", false},
                      ResolveCase{"RelativePath", "Exec=bin/vantorel\n", false},
                      ResolveCase{"TryExecMissing", "TryExec=$BIN/gone\nExec=vantorel\n", false},
                      ResolveCase{"UnquotedSpaceSplitsTheWord", "Exec=$BIN/two words\n", false},
                      ResolveCase{"UnterminatedQuote", "Exec=\"$BIN/vantorel\n", false},
                      ResolveCase{"OnlyFieldCodes", "Exec=%U %f\n", false},
                      ResolveCase{"NoExec", "Comment=nothing to run\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

class AutostartQuotingTest : public AutostartTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AutostartQuotingTest, AWrittenPathResolvesToItself) {
    const std::string path = makeProgram(dir / "bin" / GetParam());
    // Tests the Exec quoting alone, without a file. The entry written below adds the key file's
    // own escaping on top, so a failure in just one of the two places tells which layer is at
    // fault.
    EXPECT_EQ(linux_desktop::programOfExec(linux_desktop::execArgumentForPath(path), ""), path);

    add(path);

    const auto listed = listing();
    ASSERT_EQ(listed.size(), 1u) << readFile(userDir / "vantorel.desktop");
    EXPECT_EQ(listed[0].resolved, 0) << readFile(userDir / "vantorel.desktop");
    EXPECT_EQ(listed[0].path, path);
}

// One path and the word or words the Exec value should hold for it, before the key file's own
// escaping.
struct ExecArgumentCase {
    const char* path;
    const char* argument;  // as the Exec value reads once the key file has unescaped it
    friend void PrintTo(const ExecArgumentCase& c, std::ostream* os) { *os << c.path; }
};

class AutostartExecArgumentTest : public ::testing::TestWithParam<ExecArgumentCase> {};

TEST_P(AutostartExecArgumentTest, QuotesOnlyWhereTheDesktopEntryRulesAskForIt) {
    EXPECT_EQ(linux_desktop::execArgumentForPath(GetParam().path), GetParam().argument);
}

// Traced: /opt/a b$c needs quotes for the space and the $, and inside them the $ gets a backslash.
// A % is doubled and moves the path out of first place, behind env, or behind sh if the path has
// an = too. An = alone changes nothing, and "-x%", which is no absolute path, gives an empty
// result.
INSTANTIATE_TEST_SUITE_P(Autostart, AutostartExecArgumentTest,
                         ::testing::Values(ExecArgumentCase{"/usr/bin/vantorel", "/usr/bin/vantorel"},
                                           ExecArgumentCase{"/opt/a b$c", "\"/opt/a b\\$c\""},
                                           ExecArgumentCase{"/opt/say \"hi\"", "\"/opt/say \\\"hi\\\"\""},
                                           ExecArgumentCase{"/opt/back\\slash", "\"/opt/back\\\\slash\""},
                                           ExecArgumentCase{"/opt/tick`", "\"/opt/tick\\`\""},
                                           ExecArgumentCase{"/opt/100%", "/usr/bin/env \"/opt/100%%\""},
                                           ExecArgumentCase{"/opt/it's 100%", "/usr/bin/env \"/opt/it's 100%%\""},
                                           ExecArgumentCase{"/opt/a=b", "/opt/a=b"},
                                           ExecArgumentCase{"/opt/a=100%", "/bin/sh -c \"exec \\\"\\$0\\\"\" \"/opt/a=100%%\""},
                                           ExecArgumentCase{"/opt/-x%", "/usr/bin/env \"/opt/-x%%\""},
                                           ExecArgumentCase{"-x%", ""}));

// GLib's own loader, as a GLib-based session reads autostart entries: the
// entry written for a path with a % in it loads, and launching it runs that
// very program.
class AutostartGLibLoaderTest : public AutostartTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(AutostartGLibLoaderTest, LoadsTheEntryAndStartsTheProgram) {
    const fs::path marker = dir / "ran";
    const fs::path path = dir / "bin" / GetParam();
    // The script writes the path it was started by into the marker file, so the content proves
    // which program ran. The marker's path stands in single quotes and must not contain one
    // itself.
    writeFile(path, "#!/bin/sh\nprintf '%s' \"$0\" > '" + marker.string() + "'\n");
    fs::permissions(path, static_cast<fs::perms>(0755));
    add(fs::canonical(path).string());
    const fs::path written = userDir / "vantorel.desktop";
    ASSERT_TRUE(fs::exists(written));

    // Gives null when GLib does not accept the entry, among other reasons when it cannot find the
    // program the Exec line names.
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(written.c_str());
    ASSERT_NE(info, nullptr) << "GLib refused the entry:\n" << readFile(written);
    GError* error = nullptr;
    EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
    // The error is set on failure alone, and is freed here after its message has been used.
    if (error) g_error_free(error);
    g_object_unref(info);
    // Launching does not wait for the program, so the marker is polled; until it is written it
    // reads as empty and matches no path.
    EXPECT_TRUE(testing::waitUntil([&] { return readFile(marker) == fs::canonical(path).string(); }))
        << "ran: " << readFile(marker) << "\n" << readFile(written);

    const auto listed = listing();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, fs::canonical(path).string()) << "the entry is still seen as this program's";
}

// Names in which a % left single would be read as a field code, such as %d or %U. "%%double" is
// the opposite trap: its two signs have to come back as two, so four are written.
INSTANTIATE_TEST_SUITE_P(Autostart, AutostartGLibLoaderTest,
                         ::testing::Values("plain", "100%", "a%dtwo", "%%double", "with space 50%", "%U", "a=100%",
                                           "x=1 \"$y\" 50%"));

// env would take a word with an = for a setting: such a program is sh's $0.
TEST_F(AutostartTest, APathWithPercentAndEqualsIsStartedBySh) {
    // Created for its log: the last check expects that adding such a path logs nothing.
    memory::MemoryDesktop desktop(dir / "defaults.plist");
    const std::string path = makeProgram(dir / "bin" / "a=100%");
    add(path);
    // Compared with the raw text of the file, so every backslash of the Exec value stands there
    // twice, and the % of the name is doubled as well.
    EXPECT_EQ(keysOf(readFile(userDir / "vantorel.desktop")).at("Exec"),
              "/bin/sh -c \"exec \\\\\"\\\\$0\\\\\"\" \"" + (dir / "bin").string() + "/a=100%%\"");
    EXPECT_TRUE(desktop.logLines().empty());
}

TEST_F(AutostartTest, TheExecLineIsEscapedOnceMoreAsAKeyFileString) {
    const std::string path = makeProgram(dir / "bin" / "a b$c");
    add(path);
    // Two layers for one $: the Exec rules turn it into \$ inside the quotes, and the key file
    // rules double that backslash. keysOf() undoes neither, so two backslashes are expected.
    EXPECT_EQ(keysOf(readFile(userDir / "vantorel.desktop")).at("Exec"),
              "\"" + (dir / "bin").string() + "/a b\\\\$c\"");
}

// Each name is hard on one of the layers: quotes, backslashes and backticks on the Exec quoting, %
// on the field codes, tab and newline on the key file, where a bare newline would end the line.
// "cost$HOME" must come back as written, not expanded.
INSTANTIATE_TEST_SUITE_P(Autostart, AutostartQuotingTest,
                         ::testing::Values("with space", "cost$HOME", "a b$c", "say \"hi\"", "back\\slash",
                                           "tick`date`", "100%", "%U", "it's", "semi;colon&amp", "tab\there",
                                           "new\nline", "~tilde", "(paren)*?#", "plain-name_1.2", "a=100%",
                                           "-x=%"));

struct DisplayNameCase {
    const char* name;
    friend void PrintTo(const DisplayNameCase& c, std::ostream* os) { *os << c.name; }
    std::vector<std::pair<std::string, std::string>> entries;  // file below the first folder, content
    std::string expected;
};

class AutostartDisplayNameTest : public AutostartTest, public ::testing::WithParamInterface<DisplayNameCase> {};

TEST_P(AutostartDisplayNameTest, NamesTheProgramAsItsApplicationEntryDoes) {
    const fs::path first = dir / "data-home" / "applications";
    const fs::path second = dir / "data" / "applications";
    fs::create_directories(first);
    // The later folder names the program in every case, so the result shows whether the earlier
    // folder's entries override it, hide it or leave it alone.
    writeFile(second / "vantorel.desktop", entry(program, {}, "System Vantorel"));
    for (const auto& [file, content] : GetParam().entries) writeFile(first / file, content);

    EXPECT_EQ(linux_desktop::displayNameOfProgram(program, {first, second}, (dir / "bin").string()),
              GetParam().expected);
}

// HiddenEntryHidesTheSameId: the hidden file in the first folder shares its name with the one in
// the second, so neither gives a name and the program's file name is used. In the last case the
// file of that name is no key file, and it hides nothing.
INSTANTIATE_TEST_SUITE_P(
    Autostart, AutostartDisplayNameTest,
    ::testing::Values(
        DisplayNameCase{"LaterFolder", {}, "System Vantorel"},
        DisplayNameCase{
            "EarlierFolderWins", {{"sub/mine.desktop", entry("vantorel %U", {}, "My Vantorel")}}, "My Vantorel"},
        DisplayNameCase{"HiddenEntryHidesTheSameId",
                        {{"vantorel.desktop", "[Desktop Entry]\nType=Application\nHidden=true\n"}},
                        "vantorel"},
        DisplayNameCase{"OtherEntriesAreNotUsed",
                        {{"editor.desktop", entry("editor", {}, "Editor")}, {"vantorel.desktop", "not a key file"}},
                        "System Vantorel"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AutostartTest, DisplayNameOfAMissingProgramIsItsFileName) {
    // With no folders to search and no such program on disk, the last part of the path is what
    // remains.
    EXPECT_EQ(linux_desktop::displayNameOfProgram((dir / "bin" / "gone").string(), {}, ""), "gone");
}

}  // namespace
}  // namespace vantorel
