// The command line of every program we ship, and its manual pages: run as a
// user would, without a display.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cctype>
#include <set>
#include <sstream>

#include "command_line.h"

namespace vantorel {
namespace {

struct Outcome {
    // Stays -1 when the command did not end with a normal exit, so it cannot be mistaken for a
    // real exit status.
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// `command` through the shell, its two outputs kept apart.
Outcome run(const std::string& command) {
    // mkdtemp() replaces the XXXXXX in place, so it needs a writable string. Every call gets its
    // own directory, which keeps tests running side by side from reading each other's output.
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "vantorel-cli-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(dirTemplate.data());
    Outcome r;
    // The redirections are appended at the end, so `command` should be one simple command; in a
    // pipeline or list they would apply to its last part alone.
    const std::string full = command + " >" + (dir / "out").string() + " 2>" + (dir / "err").string();
    const int status = std::system(full.c_str());
    // A command the shell cannot find shows up as status 127, not as -1, because the shell itself
    // exits normally.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir / "out");
    r.err = slurp(dir / "err");
    std::filesystem::remove_all(dir);
    return r;
}

struct Program {
    const char* name;
    const char* path;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Program.
// Failures then show the program's name instead of raw pointers.
void PrintTo(const Program& p, std::ostream* os) { *os << p.name; }

// The order matters: the manual page test takes the first two entries by index.
const Program kPrograms[] = {
    {"vantorel", VANTOREL_PROGRAM},
    {"vantorel-inspect", VANTOREL_INSPECTOR},
    {"vantorel-sample-app", VANTOREL_SAMPLE_APP},
    {"vantorel-gtk-sample-app", VANTOREL_GTK_SAMPLE_APP},
};

class ProgramCommandLine : public ::testing::TestWithParam<Program> {
protected:
    // No display: what is tested must not need one.
    Outcome call(const std::string& args) { return run(std::string("env -u DISPLAY ") + GetParam().path + " " + args); }
    std::string usageLine() const { return std::string("usage: ") + GetParam().name; }
};

TEST_P(ProgramCommandLine, HelpPrintsTheUsageAndSucceeds) {
    for (const char* option : {"--help", "-h"}) {
        const Outcome r = call(option);
        EXPECT_EQ(r.status, 0) << option;
        // rfind() with position 0 looks at the start and nowhere else, so this means "begins with
        // the usage line".
        EXPECT_EQ(r.out.rfind(usageLine(), 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--version"), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
}

TEST_P(ProgramCommandLine, VersionIsTheProjects) {
    const Outcome r = call("--version");
    EXPECT_EQ(r.status, 0);
    // The whole output is compared, so an extra line or a missing final newline fails.
    EXPECT_EQ(r.out, std::string(GetParam().name) + " " + VANTOREL_PROJECT_VERSION + "\n");
    EXPECT_EQ(r.err, "");
}

TEST_P(ProgramCommandLine, AnUnknownOptionIsOneLineAndTheUsage) {
    struct Case {
        const char* args;
        std::string firstLine;
    };
    const std::string name = GetParam().name;
    // The last case gives a value to an option that takes none. It is refused as unknown, and the
    // message repeats the argument whole, "=x" included.
    for (const Case& c : {Case{"--no-such-option", name + ": unknown option --no-such-option"},
                          Case{"-q", name + ": unknown option -q"},
                          Case{"--help=x", name + ": unknown option --help=x"}}) {
        const Outcome r = call(c.args);
        // Usage errors exit with 2 and leave standard output empty; the inspector's display errors
        // below exit with 1.
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        const size_t end = r.err.find('\n');
        ASSERT_NE(end, std::string::npos) << r.err;
        EXPECT_EQ(r.err.substr(0, end), c.firstLine);
        // The comparison starts just after the first newline, so the usage must follow on the
        // second line with nothing between.
        EXPECT_EQ(r.err.compare(end + 1, usageLine().size(), usageLine()), 0) << r.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ProgramCommandLine, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Test names may not contain dashes, so vantorel-sample-app becomes
                             // vantorelsampleapp. Program names must still differ once their
                             // dashes are gone, since duplicate test names are rejected.
                             std::erase(name, '-');
                             return name;
                         });

TEST(InspectorCommandLine, NamesAMissingDisplay) {
    struct Case {
        std::string environment, args, error;
    };
    // An unset DISPLAY and an empty one must give the same message. The third case relies on no X
    // server answering at :97.
    for (const Case& c : {Case{"-u DISPLAY", "--at 10 10", "vantorel-inspect: no X11 display (DISPLAY is not set)\n"},
                          Case{"DISPLAY=", "--mouse", "vantorel-inspect: no X11 display (DISPLAY is not set)\n"},
                          Case{"DISPLAY=:97", "--app com.evernote.Evernote",
                               "vantorel-inspect: cannot open the X11 display :97\n"}}) {
        const Outcome r = run("env " + c.environment + " " + VANTOREL_INSPECTOR + " " + c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        // The full text is compared, so the usage must not be printed after a display error.
        EXPECT_EQ(r.err, c.error);
    }
}

// DISPLAY is unset throughout, so a program that opened the display first would fail with status 1
// and a different message. In "--at 1 --mouse" the second option must not be taken as the missing
// number.
TEST(InspectorCommandLine, UsageErrorsComeBeforeTheDisplay) {
    struct Case {
        const char* args;
        const char* firstLine;
    };
    for (const Case& c : {Case{"", "vantorel-inspect: say what to inspect"},
                          Case{"--at 1", "vantorel-inspect: --at needs two numbers"},
                          Case{"--at 1 y", "vantorel-inspect: --at needs two numbers"},
                          Case{"--at 1 --mouse", "vantorel-inspect: --at needs two numbers"},
                          Case{"--app", "vantorel-inspect: --app needs a value"},
                          Case{"--mouse --tree", "vantorel-inspect: --tree goes with --app"},
                          Case{"--mouse extra", "vantorel-inspect: unexpected argument extra"}}) {
        const Outcome r = run(std::string("env -u DISPLAY ") + VANTOREL_INSPECTOR + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
    }
}

TEST(SampleAppCommandLine, ValuesAreChecked) {
    const Outcome r = run(std::string("env -u DISPLAY ") + VANTOREL_SAMPLE_APP + " --new-window-after soon");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')),
              "vantorel-sample-app: --new-window-after needs a non-negative number of ms");
}

// The long options named at the start of a line after `lead` ("  --" in a
// usage text, ".B \\-\\-" or ".BI \\-\\-" in roff, which writes a dash as \\-).
std::set<std::string> optionsAfter(const std::string& text, const std::vector<std::string>& leads) {
    // A set ignores order and repeats, so a manual page may list options in a different order from
    // the help text.
    std::set<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        for (const std::string& lead : leads) {
            if (line.rfind(lead, 0) != 0) continue;
            std::string name;
            for (size_t i = lead.size(); i < line.size(); ++i) {
                // Turns the roff dash \- into a plain one and skips its second character:
                // new\-window\-after is read as new-window-after. A character other than a
                // lower-case letter or a dash ends the name, such as the space before an argument.
                if (line.compare(i, 2, "\\-") == 0) {
                    name += '-';
                    ++i;
                } else if (std::islower(static_cast<unsigned char>(line[i])) || line[i] == '-') {
                    name += line[i];
                } else {
                    break;
                }
            }
            // A lead with no name after it, such as a bare "--", adds nothing.
            if (!name.empty()) found.insert(name);
        }
    return found;
}

TEST(ManualPages, ListEveryOptionOfTheirProgramAndFormatCleanly) {
    for (const Program& p : {kPrograms[0], kPrograms[1]}) {
        const std::filesystem::path page = std::filesystem::path(VANTOREL_MANUAL_DIR) / (std::string(p.name) + ".1");
        ASSERT_TRUE(std::filesystem::exists(page)) << page;
        const std::string help = run(std::string(p.path) + " --help").out;
        const auto helpOptions = optionsAfter(help, {"  --"});
        // Without this, a help text and a page that both yielded no options would compare equal
        // and pass.
        ASSERT_FALSE(helpOptions.empty());
        EXPECT_EQ(optionsAfter(slurp(page), {".B \\-\\-", ".BI \\-\\-"}), helpOptions) << p.name;
        EXPECT_EQ(slurp(page).find("@VERSION@"), std::string::npos) << "the version is filled in";

        // -z suppresses the formatted page and -ww turns on all warnings, so what arrives on
        // standard error is complaints about the page. The test needs groff to be installed.
        const Outcome formatted = run("groff -man -ww -z -Tutf8 " + page.string());
        EXPECT_EQ(formatted.status, 0);
        EXPECT_EQ(formatted.err, "") << p.name;
    }
}

// The parser itself, for what the programs above do not show.
TEST(CommandLineParser, HandsOptionsAndOperandsOverInOrder) {
    const CommandLineSpec spec{"prog", "", "", {{"name", "NAME", "a name"}, {"flag", "", "a flag"}}, ""};
    std::vector<std::string> argvText{"prog", "one", "--name", "x", "--flag", "two", "--name=y", "--", "--three"};
    std::vector<char*> argv;
    // These pointers refer to the strings' own buffers, so argvText must not change until parsing
    // is done.
    for (auto& a : argvText) argv.push_back(a.data());
    // Matches the null that ends main()'s argv; the count passed below leaves it out.
    argv.push_back(nullptr);
    std::vector<std::string> seen;
    const auto done = parseCommandLine(int(argvText.size()), argv.data(), spec, [&](std::string_view o, const char* v) {
        // An option without a value arrives with a null pointer, which must not be appended to a
        // string.
        seen.push_back(std::string(o) + "=" + (v ? v : "<none>"));
        return std::optional<std::string>();
    });
    EXPECT_FALSE(done);
    // Operands come with an empty option name, and "--name x" and "--name=y" arrive in the same
    // form. The bare "--" is not handed over but turns what follows into operands, so "--three"
    // keeps its dashes.
    EXPECT_EQ(seen, (std::vector<std::string>{"=one", "name=x", "flag=<none>", "=two", "name=y", "=--three"}));
}

TEST(CommandLineParser, AVisitorsAnswerIsAUsageError) {
    const CommandLineSpec spec{"prog", "FILE", "", {}, ""};
    // Writable arrays, because argv holds char* and string literals cannot convert to that.
    char a0[] = "prog", a1[] = "extra";
    char* argv[] = {a0, a1, nullptr};
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(err);
    const auto done = parseCommandLine(2, argv, spec, [](std::string_view, const char* v) {
        return std::optional<std::string>(std::string("unexpected argument ") + v);
    }, stdout, err);
    // The visitor's text becomes the message after the program name, and the result is the
    // usage-error status 2 rather than an empty optional.
    EXPECT_EQ(done, 2);
    // A stream that was written to must be repositioned before it is read; this also returns to
    // the first line.
    std::rewind(err);
    char line[128] = {};
    ASSERT_TRUE(std::fgets(line, sizeof line, err));
    EXPECT_STREQ(line, "prog: unexpected argument extra\n");
    std::fclose(err);
}

}  // namespace
}  // namespace vantorel
