// The command line every program we ship shares: --help, --version, and an
// unknown option told in one line with the usage after it. Options are read
// with getopt_long, in the order given, operands among them.
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel {

struct CommandLineOption {
    std::string name;       // without the leading "--"
    std::string valueName;  // empty: the option takes no value
    std::string help;       // lines broken with '\n'
    // More than 0: valueName names the operands that follow the option
    // (e.g. "X Y"), which the visitor takes; the option itself takes none.
    int operands = 0;
};

struct CommandLineSpec {
    std::string program;   // as it is called, e.g. "vantorel-inspect"
    std::string synopsis;  // what follows "usage: <program> "
    std::string description;
    std::vector<CommandLineOption> options;  // --help and --version are added
    std::string epilog;                      // e.g. the exit statuses
};

// The version every program reports: the project's.
std::string_view programVersion();

// The usage text --help prints.
std::string usageText(const CommandLineSpec& spec);

// Called with each option (its name, and its value or nullptr) and each
// operand (an empty name) in command-line order; an answer is a usage error.
using CommandLineVisitor = std::function<std::optional<std::string>(std::string_view option, const char* value)>;

// Reads argv. Nothing when the program goes on; otherwise the status it ends
// with now, after what it printed: 0 after --help or --version (to `out`),
// 2 after a usage error (one line, then the usage, to `err`).
std::optional<int> parseCommandLine(int argc, char** argv, const CommandLineSpec& spec,
                                    const CommandLineVisitor& each, std::FILE* out = stdout,
                                    std::FILE* err = stderr);

// Prints "<program>: <why>" and the usage to `err`; returns 2.
int usageError(const CommandLineSpec& spec, const std::string& why, std::FILE* err = stderr);

}  // namespace vantorel
