// The program on the real desktop.
#include "app/vantorel_app_delegate.h"
#include "command_line.h"
#include "platform/application.h"

// Hands the command line to parseCommandLine first; when that gives a value, the program ends with
// it and the application is not started. Otherwise NSApplicationMain runs with the delegate class,
// and its result becomes the exit code.
int main(int argc, char** argv) {
    const vantorel::CommandLineSpec spec{
        "vantorel",
        "[--help | --version]",
        "Gives the search field of the served application a search history.\n"
        "Runs in the background of an X11 desktop session; starting it again while it\n"
        "runs brings its settings window to the front.",
        {},
        "See vantorel(1)."};
    const auto done = vantorel::parseCommandLine(argc, argv, spec, [](std::string_view, const char* operand) {
        return std::optional<std::string>("unexpected argument " + std::string(operand));
    });
    if (done) return *done;
    return vantorel::NSApplicationMain(argc, argv, vantorel::VantorelAppDelegate::delegateClass());
}
