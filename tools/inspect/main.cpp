// vantorel-inspect: shows what Vantorel sees of an element on the real
// desktop, for the people who set it up and debug it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "platform/workspace.h"
#include "ui_element/element_lookup.h"
#include "ui_element/hit_testing.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace {

using namespace vantorel;

constexpr const char* kUsage =
    "usage: vantorel-inspect --at X Y | --mouse | --app BUNDLE-ID [--tree]\n"
    "\n"
    "Prints what Vantorel sees of one element through the accessibility bus:\n"
    "its lineage (the element and its ancestors), its attributes (W: settable)\n"
    "and its actions.\n"
    "\n"
    "  --at X Y         the element at screen point X Y (pixels from the top left)\n"
    "  --mouse          the element under the mouse pointer\n"
    "  --app BUNDLE-ID  the application with that identity (its accessibility name,\n"
    "                   e.g. com.evernote.Evernote), the first one if several run\n"
    "  --tree           with --app: the path Vantorel follows in each window\n"
    "                   (window, toolbar, groups, search field) and what it found\n"
    "  --help           this text\n"
    "\n"
    "Exit status: 0 when an element (and with --tree, a search field) was found,\n"
    "1 when not, 2 for a usage error.\n";

int usageError(const char* why) {
    std::fprintf(stderr, "vantorel-inspect: %s\n\n%s", why, kUsage);
    return 2;
}

bool parseNumber(const char* text, float& out) {
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end != text && *end == '\0';
}

std::string oneLine(const AXUIElement& element) {
    return UIElementUtilities::descriptionOfValue(Value(element), false).value_or("<unreadable>");
}

// The watcher's path, told step by step.
bool printTree(const AXUIElement& app) {
    auto windows = copyElementsInChildren(app, kAXRoleAttribute, Value(kAXWindowRole));
    if (!windows) {
        std::puts("the application's children cannot be read");
        return false;
    }
    if (windows->empty()) std::puts("no window");
    bool found = false;
    for (const auto& window : *windows) {
        std::printf("window %s\n", oneLine(window).c_str());
        auto toolbar = copyElementInChildren(window, kAXRoleAttribute, Value(kAXToolbarRole));
        if (!toolbar) {
            std::puts("  no toolbar among its children");
            continue;
        }
        std::printf("  toolbar %s\n", oneLine(*toolbar).c_str());
        auto groups = copyElementsInChildren(*toolbar, kAXRoleAttribute, Value(kAXGroupRole));
        if (!groups || groups->empty()) std::puts("    no group among its children");
        bool here = false;
        for (const auto& group : groups.value_or(std::vector<AXUIElement>{})) {
            std::printf("    group %s\n", oneLine(group).c_str());
            if (auto field = copyElementInChildren(group, kAXSubroleAttribute, Value(kAXSearchFieldSubrole))) {
                std::printf("      search field %s\n", oneLine(*field).c_str());
                here = true;
                break;
            }
            std::puts("      no search field among its children");
        }
        std::printf("  %s\n", here ? "watched: this window's search field" : "nothing to watch in this window");
        found |= here;
    }
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { none, at, mouse, app } mode = Mode::none;
    float x = 0, y = 0;
    std::string bundle;
    bool tree = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--at") {
            if (i + 2 >= argc || !parseNumber(argv[i + 1], x) || !parseNumber(argv[i + 2], y))
                return usageError("--at needs two numbers");
            i += 2;
            mode = Mode::at;
        } else if (arg == "--mouse") {
            mode = Mode::mouse;
        } else if (arg == "--app") {
            if (i + 1 >= argc) return usageError("--app needs a bundle identifier");
            bundle = argv[++i];
            mode = Mode::app;
        } else if (arg == "--tree") {
            tree = true;
        } else {
            return usageError(("unknown argument " + arg).c_str());
        }
    }
    if (mode == Mode::none) return usageError("say what to inspect");
    if (tree && mode != Mode::app) return usageError("--tree goes with --app");

    std::string error;
    auto desktop = linux_desktop::LinuxDesktop::create(
        {linux_desktop::LinuxDesktop::defaultResourceDir(), "/dev/null", 2000}, &error);
    if (!desktop) {
        std::fprintf(stderr, "vantorel-inspect: %s\n", error.c_str());
        return 1;
    }

    std::optional<AXUIElement> element;
    if (mode == Mode::at) {
        element = copyUIElementAtXY(x, y);
    } else if (mode == Mode::mouse) {
        element = copyUIElementAtMouse();
    } else {
        const auto running = NSRunningApplication::runningApplicationsWithBundleIdentifier(bundle);
        if (running.empty()) {
            std::fprintf(stderr, "vantorel-inspect: no running application is called %s\n", bundle.c_str());
            return 1;
        }
        element = AXUIElementCreateApplication(running.front().processIdentifier);
    }
    if (!element || !*element) {
        std::fputs("vantorel-inspect: no element there\n", stderr);
        return 1;
    }
    std::fputs(UIElementUtilities::stringDescriptionOfUIElement(*element).c_str(), stdout);
    if (tree) {
        std::puts("\nPath to the search field:");
        return printTree(*element) ? 0 : 1;
    }
    return 0;
}
