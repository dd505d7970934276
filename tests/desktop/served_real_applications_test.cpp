// The program serving real applications from Debian, and a browser page, on
// the headless desktop: each application's accessibility name in
// servedApplications, a search typed and committed as its users commit one
// is recorded, and the trigger pops the menu up under its field.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "desktop_support.h"
#include "platform/user_defaults.h"
#include "real_applications.h"

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;
using Entries = std::vector<std::string>;

Rect extentsOf(AtspiAccessible* field);

class ServedRealApplicationTest : public ::testing::TestWithParam<RealApplication> {
protected:
    void SetUp() override {
        if (!std::filesystem::exists(GetParam().executable))
            GTEST_SKIP() << GetParam().executable << " is missing: install the Debian package "
                         << GetParam().package << " (scripts/install-deps does)";
    }
    void TearDown() override {
        program.reset();
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    std::filesystem::path settingsFile() const { return settingsFileIn(dir / "config"); }
    Entries history() const { return storedHistoryIn(settingsFile()); }

    void startProgramServing(const std::string& name) {
        {
            NSUserDefaults settings(settingsFile());
            settings.setObject(PropertyValue(PropertyArray{PropertyValue(name)}), "servedApplications");
            settings.synchronize();
        }
        program = startProgram(dir / "config", {{"ShowSettingsOnLaunch", false}}, dir / "program.log");
    }
    // Gives the field the keyboard, replaces its text with `text` and
    // commits it: Return, then Tab out of the field. Debian 12's registry
    // takes no keystroke listener, so there only the keyboard leaving the
    // changed field tells the program. A browser's tree follows its page a
    // moment behind: the keys that commit wait until the field shows the text.
    // A field that has no room on screen until typed at (a search bar that
    // opens when the user types in the window) is typed at through its window.
    bool search(RunningApplication& app, AtspiAccessible* field, const std::string& text) {
        using namespace std::chrono_literals;
        const bool shown = extentsOf(field).size.height > 0;
        return (shown ? clickInto(field) && pressKey("ctrl+a") : focusWindowOf(app.pid())) && app.type(text) &&
               app.waitForText(text, 5s) == text && app.pressReturn() && pressKey("Tab");
    }
    static bool clickInto(AtspiAccessible* field);
    std::string programLog() const {
        FILE* in = std::fopen((dir / "program.log").c_str(), "r");
        if (!in) return {};
        std::string all;
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, in)) all.append(buffer, n);
        std::fclose(in);
        return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
    }

    static std::filesystem::path makeFolder() {
        char folder[] = "/tmp/vantorel-served-XXXXXX";
        return mkdtemp(folder) ? folder : "";
    }
    std::filesystem::path dir = makeFolder();
    std::unique_ptr<ChildProcess> program;
};

Rect extentsOf(AtspiAccessible* field);

bool ServedRealApplicationTest::clickInto(AtspiAccessible* field) {
    const Rect box = extentsOf(field);
    return box.size.width > 0 && box.size.height > 0 &&
           xdotool({"mousemove", "--sync", std::to_string(static_cast<int>(box.origin.x + box.size.width / 2)),
                    std::to_string(static_cast<int>(box.origin.y + box.size.height / 2)), "click", "1"});
}

Rect extentsOf(AtspiAccessible* field) {
    Rect r;
    AtspiComponent* component = atspi_accessible_get_component_iface(field);
    if (AtspiRect* box = component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr) {
        r = Rect{{static_cast<double>(box->x), static_cast<double>(box->y)},
                 {static_cast<double>(box->width), static_cast<double>(box->height)}};
        g_free(box);
    }
    if (component) g_object_unref(component);
    return r;
}

TEST_P(ServedRealApplicationTest, RecordsACommittedSearchAndOpensTheMenuUnderTheField) {
    const RealApplication& row = GetParam();
    RunningApplication app(row);
    ASSERT_TRUE(app.waitOnBus(30s)) << row.busName << " is not on the bus; its output:\n" << app.logTail();
    AtspiAccessible* field = app.openSearchField(20s);
    ASSERT_TRUE(field) << "no search field; its output:\n" << app.logTail();
    startProgramServing(row.busName);

    // What is typed before the program has attached is not seen: search
    // anew until the first search is on disk. A field whose text is followed
    // from its events (GTK 4.8) may leave the part typed after attaching as
    // an entry of its own; it stays below.
    const auto newest = [&] {
        const Entries h = history();
        return h.empty() ? std::string() : h.front();
    };
    ASSERT_TRUE(waitUntil(
        [&] { return search(app, field, "meeting notes") && waitUntil([&] { return newest() == "meeting notes"; }, 3s); },
        40s))
        << row.toolkit << ": nothing recorded; history " << ::testing::PrintToString(history()) << "; the program said:\n"
        << programLog();
    Entries expected = history();
    if (row.toolkit.rfind("GTK 4", 0) != 0) {
        EXPECT_EQ(expected, Entries{"meeting notes"}) << "a search recorded in part";
    }
    ASSERT_TRUE(search(app, field, "agenda"));
    expected.insert(expected.begin(), "agenda");
    EXPECT_TRUE(waitUntil([&] { return history() == expected; }, 5s)) << ::testing::PrintToString(history());

    const Rect box = extentsOf(field);
    ASSERT_GT(box.size.height, 0);
    ASSERT_TRUE(clickInto(field));
    ASSERT_TRUE(pressKey("ctrl+a"));
    ASSERT_TRUE(app.type("?"));
    std::optional<Rect> menu;
    ASSERT_TRUE(pumpAccessibility([&] { return (menu = shownMenuOf(program->pid())).has_value(); }, 10s))
        << "no menu came up; the program said:\n"
        << programLog();
    if (const char* shot = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        EXPECT_EQ(std::system(("import -window root '" + std::string(shot) + "/" + row.key + ".png'").c_str()), 0)
            << "the screenshot asked for";
    }
    EXPECT_NEAR(menu->origin.x, box.origin.x, 4.0) << "at the field's left edge";
    EXPECT_GE(menu->origin.y, box.origin.y + box.size.height - 1) << "under the field";
    EXPECT_LE(menu->origin.y, box.origin.y + box.size.height + 8) << "just under it";
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(pumpAccessibility([&] { return !shownMenuOf(program->pid()).has_value(); }, 10s));

    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), expected) << "the trigger is never recorded";
}

// The first object below `pid`'s application with `role` whose name starts
// with `name` (empty: any), or is `name` when `exact`, and, when asked, that
// is showing; owned by the caller.
AtspiAccessible* findIn(pid_t pid, AtspiRole role, const std::string& name, bool showing = false, bool exact = false) {
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* found = nullptr;
    std::vector<AtspiAccessible*> open;
    for (gint i = 0, n = atspi_accessible_get_child_count(desktop, nullptr); i < n; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (app && atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid)) open.push_back(app);
        else if (app) g_object_unref(app);
    }
    g_object_unref(desktop);
    // A settings window holds a few dozen objects; the bound keeps a wrong turn short.
    for (int seen = 0; !open.empty() && seen < 2000; ++seen) {
        AtspiAccessible* object = open.back();
        open.pop_back();
        if (!found && atspi_accessible_get_role(object, nullptr) == role) {
            gchar* named = atspi_accessible_get_name(object, nullptr);
            AtspiStateSet* states = atspi_accessible_get_state_set(object);
            const bool fits = named && (exact ? std::string(named) == name : std::string(named).rfind(name, 0) == 0) &&
                              (!showing || atspi_state_set_contains(states, ATSPI_STATE_SHOWING));
            g_free(named);
            if (states) g_object_unref(states);
            if (fits) {
                found = object;
                continue;
            }
        }
        if (!found)
            for (gint i = 0, n = atspi_accessible_get_child_count(object, nullptr); i < n; ++i)
                if (AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr)) open.push_back(child);
        g_object_unref(object);
    }
    for (AtspiAccessible* left : open) g_object_unref(left);
    return found;
}

std::string textOf(AtspiAccessible* object) {
    AtspiText* text = atspi_accessible_get_text_iface(object);
    gchar* all = text ? atspi_text_get_text(text, 0, -1, nullptr) : nullptr;
    std::string result = all ? all : "";
    g_free(all);
    if (text) g_object_unref(text);
    return result;
}

bool clickAt(double x, double y) {
    return xdotool({"mousemove", "--sync", std::to_string(static_cast<int>(x)), std::to_string(static_cast<int>(y)),
                    "click", "1"});
}

PropertyArray servedIn(const std::filesystem::path& settingsFile) {
    return NSUserDefaults(settingsFile).arrayForKey("servedApplications").value_or(PropertyArray{});
}

// A fresh folder (named from `prefix`) whose settings serve nothing yet, so
// that the user serves from the window; empty when it cannot be made.
std::filesystem::path folderServingNothing(const std::string& prefix, std::filesystem::path& settings) {
    std::string name = "/tmp/" + prefix + "-XXXXXX";
    if (!mkdtemp(name.data())) return {};
    settings = settingsFileIn(std::filesystem::path(name) / "config");
    NSUserDefaults stored(settings);
    stored.setObject(PropertyValue(PropertyArray{}), "servedApplications");
    stored.synchronize();
    return name;
}

// The settings window's tests: a real application runs with its field open,
// then the program starts on settings that serve nothing, its window shown.
class ServedFromTheSettingsWindow : public ::testing::Test {
protected:
    void TearDown() override {
        program.reset();
        app.reset();
        std::error_code ignored;
        if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
    }
    // The application of the table row `key`, in a settings folder named from `prefix`.
    void startWithTheWindow(const std::string& key, const std::string& prefix) {
        for (const auto& candidate : realApplications())
            if (candidate.key == key) row = &candidate;
        ASSERT_TRUE(row) << key << " is not in the table";
        if (!std::filesystem::exists(row->executable)) GTEST_SKIP() << row->executable << " is missing";
        dir = folderServingNothing(prefix, settings);
        ASSERT_FALSE(dir.empty());
        app = std::make_unique<RunningApplication>(*row);
        ASSERT_TRUE(app->waitOnBus(30s)) << app->logTail();
        field = app->openSearchField(20s);
        ASSERT_TRUE(field) << app->logTail();
        program = startProgram(dir / "config", {{"ShowSettingsOnLaunch", true}}, dir / "program.log");
    }
    // The program's object with `role` whose name starts with `name`, once it shows; null after 20 s.
    AtspiAccessible* shown(AtspiRole role, const std::string& name) {
        AtspiAccessible* found = nullptr;
        pumpAccessibility([&] { return (found = findIn(program->pid(), role, name, true)) != nullptr; }, 20s);
        return found;
    }
    bool started() { return !IsSkipped() && !HasFatalFailure(); }

    const RealApplication* row = nullptr;
    std::filesystem::path settings;
    std::filesystem::path dir;
    std::unique_ptr<RunningApplication> app;
    AtspiAccessible* field = nullptr;
    std::unique_ptr<ChildProcess> program;
};

// The user opens the settings window, opens the list beside "Application to
// serve", picks the application running there, and clicks Add: it is served
// at once, without a restart.
TEST_F(ServedFromTheSettingsWindow, ARunningApplicationPickedFromTheListIsServed) {
    startWithTheWindow("Catfish", "vantorel-picked");
    if (!started()) return;
    AtspiAccessible* combo = nullptr;
    ASSERT_TRUE(pumpAccessibility([&] { return (combo = findIn(program->pid(), ATSPI_ROLE_COMBO_BOX, "Application to serve", true)); }, 20s))
        << "no field to add a served application from";
    // The arrow at the combo box's right end opens the list of what runs.
    const Rect box = extentsOf(combo);
    ASSERT_GT(box.size.width, 0);
    AtspiAccessible* choice = nullptr;
    for (int attempt = 0; attempt < 4 && !choice; ++attempt) {
        ASSERT_TRUE(clickAt(box.origin.x + box.size.width - 8, box.origin.y + box.size.height / 2));
        pumpAccessibility([&] { return (choice = findIn(program->pid(), ATSPI_ROLE_LIST_ITEM, row->busName, true)); },
                          3s);
    }
    ASSERT_TRUE(choice) << row->busName << " is not offered";
    const Rect item = extentsOf(choice);
    ASSERT_TRUE(clickAt(item.origin.x + item.size.width / 2, item.origin.y + item.size.height / 2));
    AtspiAccessible* typed = findIn(program->pid(), ATSPI_ROLE_TEXT, "Application to serve");
    ASSERT_TRUE(typed);
    EXPECT_TRUE(pumpAccessibility([&] { return textOf(typed) == row->busName; }, 5s)) << textOf(typed);
    // "Add a field…" begins alike.
    AtspiAccessible* add = findIn(program->pid(), ATSPI_ROLE_PUSH_BUTTON, "Add", true, true);
    ASSERT_TRUE(add);
    const Rect button = extentsOf(add);
    ASSERT_TRUE(clickAt(button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2));
    EXPECT_TRUE(waitUntil([&] { return servedIn(settings) == PropertyArray{PropertyValue(row->busName)}; }, 5s))
        << "the setting is written";

    // The settings window is put away, as the user closes it (there is no
    // window manager), and the application is served now: a search in it is
    // recorded (Tab out of the field commits).
    const std::string window = settingsWindowOf(program->pid());
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(xdotool({"windowunmap", "--sync", window}));
    const std::vector<std::string> expected{"picked and served"};
    EXPECT_TRUE(waitUntil(
        [&] {
            const Rect at = extentsOf(field);
            return clickAt(at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2) && pressKey("ctrl+a") &&
                   app->type(expected.front()) &&
                   app->waitForText(expected.front(), 5s) == expected.front() && pressKey("Tab") &&
                   waitUntil([&] { return storedHistoryIn(settings) == expected; }, 3s);
        },
        30s))
        << ::testing::PrintToString(storedHistoryIn(settings));
    for (AtspiAccessible* object : {combo, choice, typed, add}) g_object_unref(object);
}

// The first run: nothing served runs, so the window offers what runs; one
// click on the application serves it, and the window says it is watched.
TEST_F(ServedFromTheSettingsWindow, OneClickOnARunningApplicationServesIt) {
    startWithTheWindow("Catfish", "vantorel-offered");
    if (!started()) return;
    AtspiAccessible* status = shown(ATSPI_ROLE_LABEL, "No application is served yet. Click an application running now");
    EXPECT_TRUE(status) << "the window says nothing is served";
    // In the list of what runs (the add box's own list holds the same names).
    AtspiAccessible* offer = shown(ATSPI_ROLE_LIST, "Running applications");
    ASSERT_TRUE(offer) << "nothing is offered";
    AtspiAccessible* choice = nullptr;
    for (gint i = 0, n = atspi_accessible_get_child_count(offer, nullptr); i < n && !choice; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(offer, i, nullptr);
        gchar* named = child ? atspi_accessible_get_name(child, nullptr) : nullptr;
        if (named && named == row->busName) choice = child;
        else if (child) g_object_unref(child);
        g_free(named);
    }
    g_object_unref(offer);
    ASSERT_TRUE(choice) << row->busName << " is not offered";
    const Rect item = extentsOf(choice);
    ASSERT_TRUE(clickAt(item.origin.x + item.size.width / 2, item.origin.y + item.size.height / 2));
    EXPECT_TRUE(waitUntil([&] { return servedIn(settings) == PropertyArray{PropertyValue(row->busName)}; }, 5s))
        << "one click serves it";
    AtspiAccessible* watched = shown(ATSPI_ROLE_LABEL, "Serving 1 application now: its search field is watched.");
    EXPECT_TRUE(watched) << "the status line tells it is watched";
    AtspiAccessible* state = shown(ATSPI_ROLE_LIST_ITEM, row->busName + "\n    Running: search field found and watched.");
    EXPECT_TRUE(state) << "its entry tells it is watched";
    for (AtspiAccessible* object : {status, choice, watched, state})
        if (object) g_object_unref(object);
}

bool hasStateOf(AtspiAccessible* object, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(object);
    const bool has = states && atspi_state_set_contains(states, state);
    if (states) g_object_unref(states);
    return has;
}

long caretOf(AtspiAccessible* object) {
    AtspiText* text = atspi_accessible_get_text_iface(object);
    const long caret = text ? atspi_text_get_caret_offset(text, nullptr) : -1;
    if (text) g_object_unref(text);
    return caret;
}

// gedit hides its find bar the moment its entry loses the keyboard, and
// Return there searches and hides it too. Its entry is named "Search"; the
// status bar's language list has a hidden one of the same name.
const RealApplication kGedit{"Gedit", "GTK 3", "gedit", "/usr/bin/gedit", {}, "gedit", {"ctrl+f"}, false,
                             {"text", "Search", "", "", "page tab"}, {}};

class MenuBesideAFieldThatHidesTest : public ServedRealApplicationTest {};

// The menu leaves the find bar its keyboard: the bar stays while the menu is
// up and after the choice, the keys typed meanwhile filter the menu and
// never reach the entry, and the choice lands in the entry shown, with the
// caret at its end. Escape and a click elsewhere close the menu all the same.
TEST_P(MenuBesideAFieldThatHidesTest, FindBarStaysWhileTheMenuIsUpAndTakesTheChoice) {
    RunningApplication app(GetParam());
    ASSERT_TRUE(app.waitOnBus(30s)) << "gedit is not on the bus; its output:\n" << app.logTail();
    AtspiAccessible* field = app.openSearchField(20s);
    ASSERT_TRUE(field) << "no find entry; its output:\n" << app.logTail();
    startProgramServing(GetParam().busName);
    const auto shownAndFocused = [&] {
        return hasStateOf(field, ATSPI_STATE_SHOWING) && hasStateOf(field, ATSPI_STATE_FOCUSED);
    };
    // Ctrl+F opens the bar (or selects its text), the search replaces it,
    // and Return commits it and hides the bar.
    const auto search = [&](const std::string& text) {
        return pressKey("ctrl+f") && pumpAccessibility(shownAndFocused, 5s) && app.type(text) &&
               app.waitForText(text, 5s) == text && app.pressReturn();
    };
    const auto newest = [&] {
        const Entries h = history();
        return h.empty() ? std::string() : h.front();
    };
    ASSERT_TRUE(waitUntil([&] { return search("meeting notes") && waitUntil([&] { return newest() == "meeting notes"; }, 3s); }, 40s))
        << "nothing recorded; history " << ::testing::PrintToString(history()) << "; the program said:\n"
        << programLog();
    ASSERT_TRUE(search("agenda"));
    ASSERT_TRUE(waitUntil([&] { return history() == Entries{"agenda", "meeting notes"}; }, 5s))
        << ::testing::PrintToString(history());

    // The bar slides in: the trigger is typed once it has come to rest, so
    // that the menu goes under where the entry stays.
    const auto settled = [&] {
        const Rect before = extentsOf(field);
        pumpAccessibility([] { return false; }, 150ms);
        const Rect after = extentsOf(field);
        return after.size.height > 0 && after.origin.y == before.origin.y;
    };
    const auto openMenu = [&]() -> std::optional<Rect> {
        std::optional<Rect> menu;
        if (!pressKey("ctrl+f") || !pumpAccessibility(shownAndFocused, 5s) || !waitUntil(settled, 5s) ||
            !app.type("?"))
            return menu;
        pumpAccessibility([&] { return (menu = shownMenuOf(program->pid())).has_value(); }, 10s);
        EXPECT_TRUE(menu) << "no menu came up; the entry holds \"" << textOf(field) << "\"; the program said:\n"
                          << programLog();
        return menu;
    };
    const auto menuCloses = [&] {
        return pumpAccessibility([&] { return !shownMenuOf(program->pid()).has_value(); }, 10s);
    };

    std::optional<Rect> menu = openMenu();
    ASSERT_TRUE(menu) << "no menu came up; the program said:\n" << programLog();
    // What the user types filters the menu: none of it reaches the entry.
    ASSERT_TRUE(app.type("meet"));
    pumpAccessibility([] { return false; }, 500ms);
    if (const char* shot = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
        EXPECT_EQ(std::system(("import -window root '" + std::string(shot) + "/gedit-menu.png'").c_str()), 0);
    }
    EXPECT_TRUE(shownAndFocused()) << "the find bar went away under the menu";
    EXPECT_EQ(textOf(field), "?") << "keys meant for the menu reached the entry";
    EXPECT_TRUE(shownMenuOf(program->pid()).has_value()) << "the menu closed";
    const Rect box = extentsOf(field);
    EXPECT_NEAR(menu->origin.x, box.origin.x, 4.0) << "at the entry's left edge";
    EXPECT_GE(menu->origin.y, box.origin.y + box.size.height - 1) << "under the entry";
    ASSERT_TRUE(app.pressReturn());
    ASSERT_TRUE(menuCloses());
    EXPECT_TRUE(pumpAccessibility([&] { return textOf(field) == "meeting notes"; }, 5s)) << textOf(field);
    EXPECT_TRUE(shownAndFocused()) << "the find bar went away with the choice";
    EXPECT_EQ(caretOf(field), 13) << "the caret after the chosen search";
    EXPECT_TRUE(waitUntil([&] { return history() == Entries{"meeting notes", "agenda"}; }, 5s))
        << ::testing::PrintToString(history());

    // Escape closes it and leaves the bar as it was, the keyboard the
    // entry's at once.
    ASSERT_TRUE(openMenu());
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(menuCloses());
    EXPECT_TRUE(shownAndFocused());
    EXPECT_EQ(textOf(field), "?");
    ASSERT_TRUE(app.type("y"));
    EXPECT_TRUE(pumpAccessibility([&] { return textOf(field) == "?y"; }, 5s)) << textOf(field);
    // So does a click elsewhere.
    menu = openMenu();
    ASSERT_TRUE(menu);
    ASSERT_TRUE(clickAt(menu->origin.x + menu->size.width + 40, menu->origin.y + menu->size.height + 40));
    EXPECT_TRUE(menuCloses()) << "a click elsewhere left the menu up";
    // The keyboard is the entry's again at once.
    ASSERT_TRUE(pressKey("ctrl+f"));
    ASSERT_TRUE(pumpAccessibility(shownAndFocused, 5s));
    ASSERT_TRUE(app.type("x"));
    EXPECT_EQ(app.waitForText("x", 5s), "x");

    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), (Entries{"meeting notes", "agenda"})) << "the trigger is never recorded";
}

INSTANTIATE_TEST_SUITE_P(Debian, MenuBesideAFieldThatHidesTest, ::testing::Values(kGedit),
                         [](const ::testing::TestParamInfo<RealApplication>& info) { return info.param.key; });

// Mousepad's find entry is marked and named by nothing: the user clicks Add
// a field…, then into the entry, and it is served from then on.
TEST_F(ServedFromTheSettingsWindow, AFieldPointedOutWithAddAFieldIsServed) {
    startWithTheWindow("Mousepad", "vantorel-added");
    if (!started()) return;
    AtspiAccessible* add = shown(ATSPI_ROLE_PUSH_BUTTON, "Add a field");
    ASSERT_TRUE(add) << "no Add a field\u2026 button";
    const Rect button = extentsOf(add);
    ASSERT_TRUE(clickAt(button.origin.x + button.size.width / 2, button.origin.y + button.size.height / 2));
    AtspiAccessible* waiting = shown(ATSPI_ROLE_LABEL, "Click into the field to add");
    EXPECT_TRUE(waiting) << "the window says what it waits for";

    // The settings window is put away (there is no window manager to move
    // it), and the user clicks into the find entry.
    const std::string window = settingsWindowOf(program->pid());
    ASSERT_FALSE(window.empty());
    ASSERT_TRUE(xdotool({"windowunmap", "--sync", window}));
    ASSERT_TRUE(focusWindowOf(app->pid()));
    const Rect at = extentsOf(field);
    ASSERT_TRUE(clickAt(at.origin.x + at.size.width / 2, at.origin.y + at.size.height / 2));
    const auto added = [&] {
        return NSUserDefaults(settings).arrayForKey("addedSearchFields").value_or(PropertyArray{});
    };
    const auto log = [&] {
        std::ifstream in(dir / "program.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    ASSERT_TRUE(waitUntil([&] { return added().size() == 1; }, 10s)) << "the field is not stored; the program said:\n"
                                                                      << log();
    const PropertyArray stored = added();
    ASSERT_EQ(stored.size(), 1u);
    const auto* entry = std::get_if<PropertyDictionary>(&stored.front().data);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->at("application"), PropertyValue(row->busName));
    EXPECT_TRUE(waitUntil([&] { return servedIn(settings) == PropertyArray{PropertyValue(row->busName)}; }, 5s))
        << "its application is served";
    AtspiAccessible* listed = nullptr;
    EXPECT_TRUE(pumpAccessibility(
        [&] { return (listed = findIn(program->pid(), ATSPI_ROLE_LIST_ITEM, row->busName + ": the field at")); }, 5s))
        << "the window lists it";

    const std::vector<std::string> expected{"pointed out and served"};
    EXPECT_TRUE(waitUntil(
        [&] {
            const Rect box = extentsOf(field);
            return clickAt(box.origin.x + box.size.width / 2, box.origin.y + box.size.height / 2) &&
                   pressKey("ctrl+a") && app->type(expected.front()) &&
                   app->waitForText(expected.front(), 5s) == expected.front() && pressKey("Tab") &&
                   waitUntil([&] { return storedHistoryIn(settings) == expected; }, 3s);
        },
        30s))
        << ::testing::PrintToString(storedHistoryIn(settings));
    for (AtspiAccessible* object : {add, waiting, listed})
        if (object) g_object_unref(object);
}

// What the program serves end to end today. Mousepad's field is marked and
// named by nothing, so the rule does not take it.
std::vector<RealApplication> servedRows() {
    std::vector<RealApplication> rows;
    for (const auto& app : realApplications())
        if (app.key != "Mousepad") rows.push_back(app);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Debian, ServedRealApplicationTest, ::testing::ValuesIn(servedRows()),
                         [](const ::testing::TestParamInfo<RealApplication>& info) { return info.param.key; });

// Firefox keeps to a profile of its own; these settings keep its first-run
// pages and questions away from the keyboard.
const char* const kFirefoxSettings =
    "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
    "user_pref(\"startup.homepage_welcome_url\", \"\");\n"
    "user_pref(\"startup.homepage_welcome_url.additional\", \"\");\n"
    "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
    "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
    "user_pref(\"datareporting.policy.firstRunURL\", \"\");\n"
    "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
    "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
    "user_pref(\"app.update.enabled\", false);\n"
    "user_pref(\"signon.rememberSignons\", false);\n";

// Served from the first key into a fresh field, with nothing typed before.
const std::vector<RealApplication>& firstKeyApplications() {
    static const std::vector<RealApplication> apps{
        // A page's search box; the same page has a password field, and the
        // address bar speaks of search: neither is taken. Ctrl+F then opens
        // the find bar ("Find in page"), served beside the page's box.
        {"FirefoxPage", "Firefox ESR", "firefox-esr", "/usr/bin/firefox-esr",
         {"--no-remote", "--profile", "{home}/firefox", "{pages}/sign-in.html"}, "Firefox", {}, true,
         {"entry", "Search", "", "text-input-type:search", "document web"}, {{"firefox/user.js", kFirefoxSettings}}},
        // A box described only as a filter of the list below it.
        {"QBittorrent", "Qt 5", "qbittorrent", "/usr/bin/qbittorrent", {}, "qBittorrent", {}, false,
         {"text", "", "Filter torrent names...", "", ""},
         {{".config/qBittorrent/qBittorrent.conf", "[LegalNotice]\nAccepted=true\n"}}},
        // The Find dialog's entry has no name: its combo box is labelled
        // "Search for:". The document beside it is never taken.
        {"GeanyFind", "GTK 3", "geany", "/usr/bin/geany", {}, "geany", {"ctrl+f"}, false,
         {"text", "", "", "", "dialog"}, {}},
        // The search of "Add a New World Clock" (Ctrl+N).
        {"GnomeClocks", "GTK 4", "gnome-clocks", "/usr/bin/gnome-clocks", {}, "org.gnome.clocks", {"ctrl+n"}, false,
         {"entry", "GtkSearchEntry", "", "", ""}, {}},
    };
    return apps;
}

// What xdotool prints for `arguments`; empty when it fails.
std::string xdotoolOutput(const std::string& arguments) {
    FILE* out = popen(("/usr/bin/xdotool " + arguments + " 2>/dev/null").c_str(), "r");
    if (!out) return {};
    std::string all;
    char buffer[256];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) all.append(buffer, n);
    pclose(out);
    return all;
}

// A number `key`=… among xdotool's --shell lines; -1 when missing.
long shellValue(const std::string& lines, const std::string& key) {
    const size_t at = lines.find(key + "=");
    return at == std::string::npos ? -1 : std::strtol(lines.c_str() + at + key.size() + 1, nullptr, 10);
}

// Gives the keyboard to the window of `pid` the field lies in, as a window
// manager does for a dialog clicked into; there is none on this desktop.
bool focusWindowHolding(pid_t pid, const Rect& field) {
    const double x = field.origin.x + field.size.width / 2, y = field.origin.y + field.size.height / 2;
    std::string best;
    long bestArea = -1;
    for (const std::string& id : windowsOf(pid)) {
        const std::string g = xdotoolOutput("getwindowgeometry --shell " + id);
        const long left = shellValue(g, "X"), top = shellValue(g, "Y"), w = shellValue(g, "WIDTH"),
                   h = shellValue(g, "HEIGHT");
        if (w <= 0 || h <= 0 || x < left || y < top || x >= left + w || y >= top + h) continue;
        if (bestArea < 0 || w * h < bestArea) {
            best = id;
            bestArea = w * h;
        }
    }
    return !best.empty() && xdotool({"windowfocus", "--sync", best});
}

class FirstKeyTest : public ServedRealApplicationTest {
protected:
    void seedHistory(const Entries& entries) {
        std::filesystem::create_directories(settingsFile().parent_path());
        NSUserDefaults settings(settingsFile());
        PropertyArray texts;
        for (const auto& e : entries) texts.push_back(PropertyValue(e));
        settings.setObject(PropertyValue(texts), "historyTextArray");
        settings.synchronize();
    }
    std::optional<Rect> menuWithin(std::chrono::milliseconds timeout) {
        std::optional<Rect> menu;
        pumpAccessibility([&] { return (menu = shownMenuOf(program->pid())).has_value(); }, timeout);
        return menu;
    }
    void screenshot(const std::string& name) {
        if (const char* shot = std::getenv("VANTOREL_SCREENSHOT_DIR")) {
            EXPECT_EQ(std::system(("import -window root '" + std::string(shot) + "/" + name + ".png'").c_str()), 0);
        }
    }
    // The first key into the fresh field is the trigger: the menu comes up
    // under the field, the second entry is chosen with Down, Down, Return and
    // lands in the field with the caret at its end; then a search typed and
    // committed is recorded.
    void servesFromTheFirstKey(RunningApplication& app, AtspiAccessible* field, const std::string& shot,
                               const std::string& committed) {
        ASSERT_EQ(app.followed().changes(), 0) << "the field was typed into before";
        ASSERT_TRUE(focusWindowHolding(app.pid(), extentsOf(field)));
        ASSERT_TRUE(clickInto(field));
        ASSERT_TRUE(app.type("?"));
        const std::optional<Rect> menu = menuWithin(10s);
        ASSERT_TRUE(menu) << "the first \"?\" opened no menu; the field holds \"" << app.followed().text()
                          << "\"; the program said:\n"
                          << programLog();
        screenshot(shot);
        const Rect box = extentsOf(field);
        EXPECT_NEAR(menu->origin.x, box.origin.x, 4.0) << "at the field's left edge";
        // Above it where the screen has no room below (a find bar at the bottom).
        const long screenHeight = shellValue(xdotoolOutput("getdisplaygeometry --shell"), "HEIGHT");
        ASSERT_GT(screenHeight, 0);
        if (box.origin.y + box.size.height + menu->size.height <= screenHeight) {
            EXPECT_GE(menu->origin.y, box.origin.y + box.size.height - 1) << "under the field";
            EXPECT_LE(menu->origin.y, box.origin.y + box.size.height + 8) << "just under it";
        } else {
            EXPECT_LE(menu->origin.y + menu->size.height, box.origin.y + 1) << "above the field";
            EXPECT_GE(menu->origin.y + menu->size.height, box.origin.y - 8) << "just above it";
        }
        const std::string chosen = history().at(1);
        ASSERT_TRUE(pressKey("Down") && pressKey("Down") && pressKey("Return"));
        EXPECT_TRUE(pumpAccessibility([&] { return !shownMenuOf(program->pid()).has_value(); }, 5s));
        EXPECT_EQ(app.waitForText(chosen, 5s), chosen) << "the choice is not in the field; the program said:\n"
                                                        << programLog();
        // The choice goes to the top once the field shows it. A field the
        // choice is typed into (a browser's) is read a moment behind its
        // events: what follows waits until the program has seen it whole.
        EXPECT_TRUE(waitUntil([&] { return history().front() == chosen; }, 5s))
            << "the choice is not the newest: " << ::testing::PrintToString(history());
        EXPECT_TRUE(pumpAccessibility([&] { return caretOf(field) == static_cast<long>(chosen.size()); }, 5s))
            << "the caret is at " << caretOf(field);
        const auto recorded = [&] { return !history().empty() && history().front() == committed; };
        if (GetParam().toolkit.rfind("GTK 4", 0) == 0) {
            // Return alone commits, heard from the X server: GTK 4 hands the
            // registry no keys.
            ASSERT_TRUE(clickInto(field) && pressKey("ctrl+a") && app.type(committed));
            ASSERT_EQ(app.waitForText(committed, 5s), committed);
            ASSERT_TRUE(app.pressReturn());
            EXPECT_TRUE(waitUntil(recorded, 3s)) << "Return recorded nothing: " << ::testing::PrintToString(history());
            ASSERT_TRUE(pressKey("Tab"));
        } else {
            ASSERT_TRUE(search(app, field, committed));
        }
        EXPECT_TRUE(waitUntil(recorded, 5s)) << "not recorded on commit: " << ::testing::PrintToString(history());
    }
    // No menu comes up for a "?" typed where the keyboard is now.
    void takesNoTrigger(const std::string& where) {
        ASSERT_TRUE(pressKey("ctrl+a"));
        ASSERT_TRUE(typeText("?"));
        const std::optional<Rect> menu = menuWithin(3s);
        if (menu) screenshot("not-taken");
        EXPECT_FALSE(menu) << "a menu came up for " << where;
        if (menu) {
            ASSERT_TRUE(pressKey("Escape"));
        }
    }
};

TEST_P(FirstKeyTest, FirstTriggerOpensTheMenuAndACommittedSearchIsRecorded) {
    const RealApplication& row = GetParam();
    const Entries seeded{"meeting notes", "agenda"};
    seedHistory(seeded);
    startProgramServing(row.busName);
    RunningApplication app(row);
    ASSERT_TRUE(app.waitOnBus(30s)) << row.busName << " is not on the bus; its output:\n" << app.logTail();
    AtspiAccessible* field = app.openSearchField(20s);
    ASSERT_TRUE(field) << "no search field; its output:\n" << app.logTail();
    servesFromTheFirstKey(app, field, row.key, "release plan");
    if (HasFatalFailure()) return;
    Entries expected{"release plan", "agenda", "meeting notes"};

    if (row.key == "FirefoxPage") {
        // The password field and the address bar take no trigger.
        AtspiAccessible* password = findIn(app.pid(), ATSPI_ROLE_PASSWORD_TEXT, "Password", true, true);
        ASSERT_TRUE(password);
        ASSERT_TRUE(clickInto(password));
        takesNoTrigger("the password field");
        g_object_unref(password);
        ASSERT_TRUE(pressKey("ctrl+l"));
        takesNoTrigger("the address bar");
        ASSERT_TRUE(pressKey("Escape") && pressKey("Escape"));
        // The find bar is served beside the page's box, from its first key.
        ASSERT_TRUE(pressKey("ctrl+f"));
        field = app.followField({"entry", "Find in page", "", "", ""}, 10s);
        ASSERT_TRUE(field) << "no find bar";
        servesFromTheFirstKey(app, field, "FirefoxFindBar", "opening hours");
        if (HasFatalFailure()) return;
        expected = {"opening hours", "agenda", "release plan", "meeting notes"};
    } else if (row.key == "GeanyFind") {
        // The dialog goes; the keyboard is the document's, whose text is never taken.
        ASSERT_TRUE(pressKey("Escape"));
        ASSERT_TRUE(focusWindowOf(app.pid()));
        takesNoTrigger("the document");
        ASSERT_TRUE(pressKey("ctrl+f"));
        ASSERT_TRUE(pumpAccessibility([&] { return hasStateOf(field, ATSPI_STATE_SHOWING); }, 5s));
    }
    EXPECT_TRUE(waitUntil([&] { return history() == expected; }, 5s))
        << ::testing::PrintToString(history()) << "; the program said:\n"
        << programLog();

    // Typed and left without a commit: not recorded, nor is a trigger.
    ASSERT_TRUE(clickInto(field) && pressKey("ctrl+a") && app.type("draft"));
    EXPECT_EQ(app.waitForText("draft", 5s), "draft");
    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), expected) << "recorded what was not committed; the program said:\n" << programLog();
}

INSTANTIATE_TEST_SUITE_P(Debian, FirstKeyTest, ::testing::ValuesIn(firstKeyApplications()),
                         [](const ::testing::TestParamInfo<RealApplication>& info) { return info.param.key; });

}  // namespace
}  // namespace vantorel::testing
