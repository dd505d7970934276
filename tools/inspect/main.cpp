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
#include "ui_element/search_field_rule.h"
#include "app/added_search_fields.h"
#include "app/search_field_words.h"
#include "ui_element_utilities/ui_element_utilities.h"

namespace {

using namespace vantorel;

// The 2 after --at makes it an option without a value for getopt_long; X and Y then reach the
// visitor in main as operands, which counts them. --app and --fields take one value each.
const CommandLineSpec kSpec{
    "vantorel-inspect",
    "--at X Y | --mouse | --app APP-NAME [--tree] | --fields APP-NAME",
    "Prints what Vantorel sees of one element through the accessibility bus:\n"
    "its lineage (the element and its ancestors), its attributes (W: settable)\n"
    "and its actions.",
    {{"at", "X Y", "the element at screen point X Y (pixels from the top left)", 2},
     {"mouse", "", "the element under the mouse pointer"},
     {"app", "APP-NAME",
      "the application with that accessibility name (GTK: the program\n"
      "name, Qt: the application name, e.g. com.evernote.Evernote), the\n"
      "first one if several run"},
     {"tree", "",
      "with --app: the path Vantorel follows in each window\n"
      "(window, toolbar, groups, search field) and what it found"},
     {"fields", "APP-NAME",
      "every text field in the windows of that application and\n"
      "whether Vantorel takes it for a search field, and why"}},
    "Exit status: 0 when an element (and with --tree or --fields, a search field)\nwas found, "
    "1 when not or when there is no display, 2 for a usage error."};

// False unless the whole text is a number: strtof leaves end at the first character it cannot use,
// so "12px" stops at the p and an empty text leaves end at its start. out is written even when the
// answer is false.
bool parseNumber(const char* text, float& out) {
    char* end = nullptr;
    out = std::strtof(text, &end);
    return end != text && *end == '\0';
}

// An element in the desktop's words: its role as AT-SPI names it, and its name.
std::string desktopLine(const AXUIElement& element) {
    // A missing attribute and a value that is not text both read as empty, so one test is enough
    // below. The text is copied out because s points into v, which ends with this call.
    auto text = [&](const char* attribute) {
        const std::optional<Value> v = copyValueOfExistingAttribute(attribute, element);
        const std::string* s = v ? v->get<std::string>() : nullptr;
        return s ? *s : std::string();
    };
    std::string role = text(kAXRoleDescriptionAttribute);
    if (role.empty()) role = text(kAXRoleAttribute);
    const std::string name = text(kAXTitleAttribute);
    return name.empty() ? role : role + " \u201C" + name + "\u201D";
}

// The watcher's path, told step by step.
bool printTree(const AXUIElement& app) {
    // Follows window, toolbar, group and search field, printing where a path breaks off. No value
    // here means the children could not be read; an empty list means there is no window. Both end
    // in false.
    auto windows = copyElementsInChildren(app, kAXRoleAttribute, Value(kAXWindowRole));
    if (!windows) {
        std::puts("the application's children cannot be read");
        return false;
    }
    if (windows->empty()) std::puts("no window");
    bool found = false;
    for (const auto& window : *windows) {
        std::printf("window: %s\n", desktopLine(window).c_str());
        auto toolbar = copyElementInChildren(window, kAXRoleAttribute, Value(kAXToolbarRole));
        if (!toolbar) {
            std::puts("  no toolbar among its children");
            continue;
        }
        std::printf("  toolbar: %s\n", desktopLine(*toolbar).c_str());
        auto groups = copyElementsInChildren(*toolbar, kAXRoleAttribute, Value(kAXGroupRole));
        if (!groups || groups->empty()) std::puts("    no group among its children");
        bool here = false;
        // A failed read of the groups is walked like an empty list, the miss having been printed
        // above. The walk ends at the first group with a search field, so later groups of this
        // window are not listed.
        for (const auto& group : groups.value_or(std::vector<AXUIElement>{})) {
            std::printf("    group: %s\n", desktopLine(group).c_str());
            if (auto field = copyElementInChildren(group, kAXSubroleAttribute, Value(kAXSearchFieldSubrole))) {
                std::printf("      search field: %s\n", desktopLine(*field).c_str());
                // getPositionSize answers 0 once the read as a whole worked, even if the position
                // or the size was not delivered, and then leaves these as they are: a missing one
                // prints as 0,0 or 0x0.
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

// From the window down to the field, each step by its role and name.
std::string pathTo(const AXUIElement& field, const AXUIElement& window) {
    // Collects the steps from the field upwards and then joins them in reverse, so a field in a
    // group in a toolbar reads toolbar > group > field. The window itself is left out. The walk
    // also ends at an element without a parent, and after 64 steps, so parents that form a loop
    // cannot hold it forever.
    std::vector<std::string> steps;
    std::optional<AXUIElement> at = field;
    for (int level = 0; at && !(*at == window) && level < 64; ++level) {
        steps.push_back(desktopLine(*at));
        at = UIElementUtilities::parentOfUIElement(*at);
    }
    std::string out;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) out += (out.empty() ? "" : " > ") + *step;
    return out;
}

// Every text field below each window, and what the rule makes of it, with
// the user's words and the fields added by hand (read, never written).
bool printFields(const AXUIElement& app, const std::string& name) {
    NSUserDefaults settings(NSUserDefaults::standardPath());
    const std::vector<std::string> words = readSearchFieldWords(settings);
    const AddedSearchFields added = AddedSearchFields::fromSetting(settings.objectForKey(kAddedSearchFieldsKey));
    auto windows = copyElementsInChildren(app, kAXRoleAttribute, Value(kAXWindowRole));
    if (!windows) {
        std::puts("the application's children cannot be read");
        return false;
    }
    if (windows->empty()) std::puts("no window");
    bool anyTaken = false;
    for (const auto& window : *windows) {
        std::printf("%s\n", desktopLine(window).c_str());
        Array candidates;
        if (AXUIElementCopyTextFieldsInSubtree(window, {}, candidates) != AXError::success) {
            std::puts("  its fields cannot be read");
            continue;
        }
        bool any = false;
        for (const Value& candidate : candidates) {
            const AXUIElement* field = candidate.get<AXUIElement>();
            if (!field) continue;
            std::string why;
            // The rule is asked first and the fields added by hand only when it says no, so a
            // field that meets both keeps the rule's reason. name is the application name as given
            // on the command line.
            bool taken = searchFieldMarkOf(*field, words, &why) != SearchFieldMark::none;
            if (!taken && added.takes(name, *field)) {
                taken = true;
                why = "added by hand (Add a field\u2026 in the settings window)";
            }
            std::printf("  %s\n    %s: %s\n", pathTo(*field, window).c_str(), taken ? "taken" : "not taken",
                        why.c_str());
            anyTaken |= taken;
            any = true;
        }
        if (!any) std::puts("  no text field");
    }
    if (!anyTaken)
        std::puts("\nNo field is taken. Fields that show later (a find bar opened with Ctrl+F) are found when\n"
                  "they appear: open it and ask again. A field named by nothing is added with Add a field\u2026\n"
                  "in Vantorel's settings window.");
    return anyTaken;
}

// Without a display every lookup comes back empty: say why instead.
bool displayReachable() {
    // An empty DISPLAY counts as unset. The connection opened below is a test only and is closed
    // at once.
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
    // --fields has no mode of its own: it looks up the application as --app does, and the fields
    // flag picks the listing afterwards.
    enum class Mode { none, at, mouse, app } mode = Mode::none;
    float x = 0, y = 0;
    int coordinatesWanted = 0;  // operands --at still takes
    std::string bundle;
    bool tree = false;
    bool fields = false;
    const auto done = parseCommandLine(argc, argv, kSpec, [&](std::string_view option, const char* value) {
        std::optional<std::string> problem;
        // After --at the count is 2, so with "--at 120 45" the 120 goes to x and the count drops
        // to 1, then the 45 goes to y and it drops to 0. A further operand is refused.
        if (option.empty()) {
            float& target = coordinatesWanted == 2 ? x : y;
            if (coordinatesWanted == 0) return problem = "unexpected argument " + std::string(value);
            if (!parseNumber(value, target)) return problem = "--at needs two numbers";
            --coordinatesWanted;
            return problem;
        }
        // An option that comes before both numbers are read, as in "--at 120 --mouse", ends the
        // parse here.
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
        } else if (option == "fields") {
            mode = Mode::app;
            bundle = value;
            fields = true;
        }
        return problem;
    });
    if (done) return *done;
    // These checks wait until the whole line is read. The visitor is not called at the end of
    // argv, so "--at 120" alone shows only as a count still above 0, and --tree may be given
    // before --app.
    if (coordinatesWanted > 0) return usageError(kSpec, "--at needs two numbers");
    if (mode == Mode::none) return usageError(kSpec, "say what to inspect");
    if (tree && mode != Mode::app) return usageError(kSpec, "--tree goes with --app");
    if (tree && fields) return usageError(kSpec, "--tree and --fields each list a different thing: ask one");
    // Comes after the usage checks, so that --help and usage errors work without a display.
    if (!displayReachable()) return 1;

    std::string error;
    auto desktop = linux_desktop::LinuxDesktop::create(
        {bundleProgramIdentity(), linux_desktop::LinuxDesktop::defaultResourceDir(bundleProgramIdentity().name),
         "/dev/null", 2000}, &error);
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
    // Both forms of nothing are caught: a lookup that gave no element and one that gave an empty
    // element. The code below uses *element without a further test.
    if (!element || !*element) {
        std::fputs("vantorel-inspect: no element there\n", stderr);
        return 1;
    }
    if (fields) {
        std::printf("The text fields of %s:\n", bundle.c_str());
        return printFields(*element, bundle) ? 0 : 1;
    }
    std::printf("In AT-SPI's words: %s, of process %d\n\n", desktopLine(*element).c_str(),
                static_cast<int>(UIElementUtilities::processIdentifierOfUIElement(*element)));
    std::fputs(UIElementUtilities::stringDescriptionOfUIElement(*element).c_str(), stdout);
    // With --tree the status tells whether a search field was found: the element's description has
    // been printed by now, yet the program ends with 1 when no window leads to one.
    if (tree) {
        std::puts("\nPath to the search field:");
        return printTree(*element) ? 0 : 1;
    }
    return 0;
}
