// The program on the real desktop.
#include <cstdio>
#include <cstring>

#include "app/vantorel_app_delegate.h"
#include "platform/linux/application_main.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::puts(
                "usage: vantorel\n"
                "Gives the search field of the served application a search history.\n"
                "Runs in the background of an X11 desktop session; starting it again while it\n"
                "runs brings its settings window to the front. See the README.");
            return 0;
        }
    return vantorel::linux_desktop::NSApplicationMain(argc, argv, vantorel::VantorelAppDelegate::delegateClass());
}
