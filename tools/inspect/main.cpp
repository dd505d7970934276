// vantorel-inspect: shows what Vantorel sees of an element on the real
// desktop, for the people who set it up and debug it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <X11/Xlib.h>

#include "command_line.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "platform/workspace.h"
#include "ui_element/attributes.h"
#include "ui_element/element_lookup.h"
#include "ui_element/hit_testing.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace {

using namespace vantorel;

const CommandLineSpec kSpec{
    "vantorel-inspect",
    "--at X Y | --mouse | --app BUNDLE-ID [--tree]",
    "Prints what Vantorel sees of one element through the accessibility bus:\n"
    "its lineage (the element and its ancestors), its attributes (W: settable)\n"
    "and its actions.",
    {{"at", "X Y", "the element at screen point X Y (pixels from the top left)", 2},
     {"mouse", "", "the element under the mouse pointer"},
     {"app", "BUNDLE-ID",
      "the application with that identity (its accessibility name,\n"
      "e.g. com.evernote.Evernote), the first one if several run"},
     {"tree", "",
      "with --app: the path Vantorel follows in each window\n"
      "(window, toolbar, groups, search field) and what it found"}},
    "Exit status: 0 when an element (and with --tree, a search field) was found,\n"
    "1 when not or when there is no display, 2 for a usage error."};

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
                Point at{0, 0};
                Size size{0, 0};
                if (getPositionSize(*field, at, size) == 0)
                    std::printf("      on screen at %.0f,%.0f size %.0fx%.0f\n", at.x, at.y, size.width, size.height);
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

// Without a display every lookup comes back empty: say why instead.
bool displayReachable() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) {
        std::fputs("vantorel-inspect: no X11 display (DISPLAY is not set)\n", stderr);
        return false;
    }
    Display* display = XOpenDisplay(name);
    if (!display) {
        std::fprintf(stderr, "vantorel-inspect: cannot open the X11 display %s\n", name);
        return false;
    }
    XCloseDisplay(display);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    enum class Mode { none, at, mouse, app } mode = Mode::none;
    float x = 0, y = 0;
    int coordinatesWanted = 0;  // operands --at still takes
    std::string bundle;
    bool tree = false;
    const auto done = parseCommandLine(argc, argv, kSpec, [&](std::string_view option, const char* value) {
        std::optional<std::string> problem;
        if (option.empty()) {
            float& target = coordinatesWanted == 2 ? x : y;
            if (coordinatesWanted == 0) return problem = "unexpected argument " + std::string(value);
            if (!parseNumber(value, target)) return problem = "--at needs two numbers";
            --coordinatesWanted;
            return problem;
        }
        if (coordinatesWanted > 0) return problem = "--at needs two numbers";
        if (option == "at") {
            mode = Mode::at;
            coordinatesWanted = 2;
        } else if (option == "mouse") {
            mode = Mode::mouse;
        } else if (option == "app") {
            mode = Mode::app;
            bundle = value;
        } else if (option == "tree") {
            tree = true;
        }
        return problem;
    });
    if (done) return *done;
    if (coordinatesWanted > 0) return usageError(kSpec, "--at needs two numbers");
    if (mode == Mode::none) return usageError(kSpec, "say what to inspect");
    if (tree && mode != Mode::app) return usageError(kSpec, "--tree goes with --app");
    if (!displayReachable()) return 1;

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
