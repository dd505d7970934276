/*
 * Turns argv into calls to the caller's visitor and answers help, version and usage errors itself.
 * The caller's options and the two built-in ones go into one list, from which both the usage text
 * and the getopt_long table are made. The scan stops at the first problem, when the visitor has
 * already seen the arguments before it. getopt_long keeps its place in process-wide variables, so
 * two scans must not overlap.
 */
#include "command_line.h"

#include <getopt.h>

#include <algorithm>

namespace vantorel {

std::string_view programVersion() { return VANTOREL_VERSION; }

namespace {

const CommandLineOption kHelp{"help", "", "print this text and exit"};
const CommandLineOption kVersion{"version", "", "print the version and exit"};

std::string optionColumn(const CommandLineOption& option) {
    std::string column = "--" + option.name;
    if (!option.valueName.empty()) column += " " + option.valueName;
    return column;
}

}  // namespace

std::string usageText(const CommandLineSpec& spec) {
    std::string text = "usage: " + spec.program + (spec.synopsis.empty() ? "" : " " + spec.synopsis) + "\n";
    if (!spec.description.empty()) text += "\n" + spec.description + "\n";
    std::vector<CommandLineOption> all = spec.options;
    all.push_back(kHelp);
    all.push_back(kVersion);
    // The column is as wide as the longest option. If that is "--fields APP-NAME", 17 characters,
    // "--at X Y" is followed by 17 - 8 + 2 = 11 spaces, and further help lines are indented by 17
    // + 4 = 21.
    size_t width = 0;
    for (const auto& o : all) width = std::max(width, optionColumn(o).size());
    text += "\nOptions:\n";
    for (const auto& o : all) {
        const std::string column = optionColumn(o);
        std::string help = o.help;
        for (size_t at = help.find('\n'); at != std::string::npos; at = help.find('\n', at + 1))
            help.insert(at + 1, width + 4, ' ');
        text += "  " + column + std::string(width - column.size() + 2, ' ') + help + "\n";
    }
    if (!spec.epilog.empty()) text += "\n" + spec.epilog + "\n";
    return text;
}

int usageError(const CommandLineSpec& spec, const std::string& why, std::FILE* err) {
    std::fprintf(err, "%s: %s\n%s", spec.program.c_str(), why.c_str(), usageText(spec).c_str());
    return 2;
}

std::optional<int> parseCommandLine(int argc, char** argv, const CommandLineSpec& spec,
                                    const CommandLineVisitor& each, std::FILE* out, std::FILE* err) {
    std::vector<CommandLineOption> all = spec.options;
    all.push_back(kHelp);
    all.push_back(kVersion);
    // getopt_long reports an option by its index in the table.
    std::vector<option> table;
    // The table borrows its name pointers from all, so all must not change until the scan ends. An
    // option with operands is entered as taking no value; they reach the visitor later under an
    // empty name.
    for (const auto& o : all)
        table.push_back({o.name.c_str(), o.valueName.empty() || o.operands > 0 ? no_argument : required_argument, nullptr, 0});
    table.push_back({nullptr, 0, nullptr, 0});

    // '-': operands come in order among the options; ':': a missing value is
    // told apart from an unknown option. 0 starts the scan afresh.
    optind = 0;
    opterr = 0;
    int index = -1;
    while (true) {
        index = -1;
        const int c = getopt_long(argc, argv, "-:h", table.data(), &index);
        if (c == -1) break;
        std::optional<std::string> problem;
        if (c == 1) {
            problem = each("", optarg);
        } else if (c == 'h' || (c == 0 && all[size_t(index)].name == "help")) {
            std::fputs(usageText(spec).c_str(), out);
            return 0;
        } else if (c == 0 && all[size_t(index)].name == "version") {
            std::fprintf(out, "%s %s\n", spec.program.c_str(), std::string(programVersion()).c_str());
            return 0;
        } else if (c == 0) {
            problem = each(all[size_t(index)].name, optarg);
        } else if (c == ':') {
            problem = std::string(argv[optind - 1]) + " needs a value";
        } else {
            // optopt holds an unknown short option's letter. In a cluster such as -xy, argv[optind
            // - 1] could still be the word before it.
            const std::string given = optopt ? std::string("-") + char(optopt) : std::string(argv[optind - 1]);
            problem = "unknown option " + given;
        }
        if (problem) return usageError(spec, *problem, err);
    }
    // What is left here follows a "--", where getopt_long stops; it counts as operands even with a
    // leading dash.
    for (int i = optind; i < argc; ++i)
        if (auto problem = each("", argv[i])) return usageError(spec, *problem, err);
    return std::nullopt;
}

}  // namespace vantorel
