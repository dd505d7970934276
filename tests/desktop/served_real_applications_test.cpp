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

#include "desktop_support.h"
#include "platform/user_defaults.h"
#include "real_applications.h"

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;
using Entries = std::vector<std::string>;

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
    bool search(RunningApplication& app, AtspiAccessible* field, const std::string& text) {
        using namespace std::chrono_literals;
        return clickInto(field) && pressKey("ctrl+a") && app.type(text) && app.waitForText(text, 5s) == text &&
               app.pressReturn() && pressKey("Tab");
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
    // anew until the first search is on disk.
    ASSERT_TRUE(waitUntil(
        [&] { return search(app, field, "meeting notes") && waitUntil([&] { return history() == Entries{"meeting notes"}; }, 3s); },
        40s))
        << row.toolkit << ": nothing recorded; history " << ::testing::PrintToString(history()) << "; the program said:\n"
        << programLog();
    ASSERT_TRUE(search(app, field, "agenda"));
    EXPECT_TRUE(waitUntil([&] { return history() == Entries{"agenda", "meeting notes"}; }, 5s))
        << ::testing::PrintToString(history());

    const Rect box = extentsOf(field);
    ASSERT_GT(box.size.height, 0);
    ASSERT_TRUE(clickInto(field));
    ASSERT_TRUE(pressKey("ctrl+a"));
    ASSERT_TRUE(app.type("?"));
    std::optional<Rect> menu;
    ASSERT_TRUE(pumpAccessibility([&] { return (menu = shownMenuOf(program->pid())).has_value(); }, 10s))
        << "no menu came up; the program said:\n"
        << programLog();
    if (const char* shot = std::getenv("VANTOREL_SCREENSHOT_DIR"))
        std::system(("import -window root '" + std::string(shot) + "/" + row.key + ".png'").c_str());
    EXPECT_NEAR(menu->origin.x, box.origin.x, 4.0) << "at the field's left edge";
    EXPECT_GE(menu->origin.y, box.origin.y + box.size.height - 1) << "under the field";
    EXPECT_LE(menu->origin.y, box.origin.y + box.size.height + 8) << "just under it";
    ASSERT_TRUE(pressKey("Escape"));
    ASSERT_TRUE(pumpAccessibility([&] { return !shownMenuOf(program->pid()).has_value(); }, 10s));

    const int status = program->stop(SIGTERM);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(history(), (Entries{"agenda", "meeting notes"})) << "the trigger is never recorded";
}

// What the program serves end to end today. Mousepad's field is marked and
// named by nothing, so the rule does not take it; in the GTK 4 programs the
// field is found but no commit reaches the history yet (see the README).
std::vector<RealApplication> servedRows() {
    std::vector<RealApplication> rows;
    for (const auto& app : realApplications())
        if (app.key != "Mousepad" && app.toolkit != "GTK 4") rows.push_back(app);
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Debian, ServedRealApplicationTest, ::testing::ValuesIn(servedRows()),
                         [](const ::testing::TestParamInfo<RealApplication>& info) { return info.param.key; });

}  // namespace
}  // namespace vantorel::testing
