// Inspection, hit-testing and synthetic input on the real desktop, against
// the sample application.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <memory>

#include "../test_support.h"
#include "desktop_support.h"
#include "platform/accessibility.h"
#include "platform/linux/linux_desktop.h"
#include "platform/window.h"
#include "ui_element/attributes.h"
#include "ui_element/element_lookup.h"
#include "ui_element/hit_testing.h"

namespace vantorel {
namespace {

struct Output {
    // The exit code, or -1 when the pipe did not open or the command did not exit normally. The
    // text beside it is standard output alone, unless the command adds 2>&1.
    int status;
    std::string text;
};

Output run(const std::string& command) {
    Output out{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.text.append(buffer, n);
    // pclose gives a wait status, not an exit code: on Linux an exit with 2 arrives as 512, which
    // WEXITSTATUS turns back into 2. The pipe is read to its end first, since closing it early
    // could end a command still writing with SIGPIPE.
    const int status = pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class InspectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        desktop = testing::createTestDesktop(dir / "defaults.plist", &error);
        ASSERT_TRUE(desktop) << error;
        // This element is a global that outlives the fixture, so SetUp and TearDown both put a
        // fresh one in its place; otherwise a test could start with one left from another desktop.
        _systemWideElement = AXUIElement();
    }
    void TearDown() override {
        _systemWideElement = AXUIElement();
        // The application goes before the desktop. TearDown also runs when SetUp stopped at its
        // assertion; both pointers are null then and reset does nothing.
        app.reset();
        desktop.reset();
    }
    // The search field of each window, the first window's first.
    std::vector<AXUIElement> startSample(const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{testing::sampleAppPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        app = std::make_unique<testing::ChildProcess>(argv);
        std::vector<AXUIElement> fields;
        // Any argument counts as asking for two windows: without one the wait is for one field,
        // with --second-window for two. A wait that times out returns the fields found so far, so
        // callers assert the count.
        const size_t wanted = args.empty() ? 1 : 2;
        testing::pumpUntil([&] {
            fields = testing::searchFieldsOf(app->pid());
            return fields.size() >= wanted;
        });
        return fields;
    }
    Point centreOf(const AXUIElement& e) {
        Point p{-1, -1};
        Size s{0, 0};
        EXPECT_EQ(getPositionSize(e, p, s), 0);
        return Point{p.x + s.width / 2, p.y + s.height / 2};
    }
    // An unreadable value gets a text of its own, so a comparison with "" passes for an empty
    // field and not for one that could not be read.
    std::string valueOf(const AXUIElement& e) {
        auto v = copyValueOfExistingAttribute(kAXValueAttribute, e);
        return v && v->is<std::string>() ? *v->get<std::string>() : "<unreadable>";
    }

    testing::TempDir dir;
    std::unique_ptr<linux_desktop::LinuxDesktop> desktop;
    std::unique_ptr<testing::ChildProcess> app;
};

// The indentation in the expected lines is the depth in the tree: two spaces for the tool bar, six
// for the field. The application line is cut off before the process id, which differs from run to
// run.
TEST_F(InspectionTest, InspectorShowsThePathToTheSearchField) {
    ASSERT_EQ(startSample().size(), 1u);
    const Output out = run(testing::inspectorPath() + " --app com.evernote.Evernote --tree");
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("Attributes:"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("In AT-SPI's words: application \u201Ccom.evernote.Evernote\u201D, of process "),
              std::string::npos)
        << out.text;
    EXPECT_NE(out.text.find("  toolbar: tool bar \u201CMain\u201D\n"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("      search field: text \u201CSearch\u201D\n"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("watched: this window's search field"), std::string::npos) << out.text;

    const Output missing = run(testing::inspectorPath() + " --app com.example.None 2>&1");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.text.find("no running application"), std::string::npos);
    // Status 1 is for an application that is not running, 2 for arguments that do not fit: --at
    // with a single coordinate here, --fields combined with --tree in the next test.
    EXPECT_EQ(run(testing::inspectorPath() + " --at 1 2>&1").status, 2);
}

TEST_F(InspectionTest, InspectorSaysOfEveryFieldWhetherItIsTakenAndWhy) {
    ASSERT_EQ(startSample().size(), 1u);
    const Output out = run(testing::inspectorPath() + " --fields com.evernote.Evernote");
    EXPECT_EQ(out.status, 0) << out.text;
    EXPECT_NE(out.text.find("\nframe \u201CSample Notes\u201D\n"), std::string::npos) << "in AT-SPI's words: " << out.text;
    EXPECT_NE(out.text.find("  tool bar \u201CMain\u201D > filler > text \u201CSearch\u201D\n"), std::string::npos)
        << "the path from the window: " << out.text;
    EXPECT_NE(out.text.find("    taken: marked as a search field by its toolkit"), std::string::npos) << out.text;
    EXPECT_EQ(out.text.find("not taken"), std::string::npos) << out.text;

    EXPECT_EQ(run(testing::inspectorPath() + " --fields com.example.None 2>&1").status, 1);
    EXPECT_EQ(run(testing::inspectorPath() + " --fields com.evernote.Evernote --tree 2>&1").status, 2);
}

TEST_F(InspectionTest, HitTestingTheFieldsCentreFindsTheField) {
    auto fields = startSample();
    ASSERT_EQ(fields.size(), 1u);
    const Point c = centreOf(fields[0]);
    auto hit = copyUIElementAtXY(static_cast<float>(c.x), static_cast<float>(c.y));
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, fields[0]);

    const Output out = run(testing::inspectorPath() + " --at " + std::to_string(int(c.x)) + " " +
                           std::to_string(int(c.y)));
    EXPECT_EQ(out.status, 0);
    EXPECT_NE(out.text.find("<AXTextField"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("AXValue (W)"), std::string::npos) << out.text;
}

TEST_F(InspectionTest, ASyntheticClickGivesTheFieldTheKeyboard) {
    // Two windows; the second lies over the first, offset.
    auto fields = startSample({"--second-window"});
    ASSERT_EQ(fields.size(), 2u);
    const Point c = centreOf(fields[1]);
    // Nothing else here gives the second window the keyboard, and typed text goes wherever the
    // keyboard is, so the text arriving in fields[1] shows that the click moved it.
    EXPECT_EQ(mouseClick("left", 1, "", static_cast<float>(c.x), static_cast<float>(c.y), 0.05f), 0);
    ASSERT_TRUE(testing::typeText("clicked"));
    EXPECT_TRUE(testing::pumpUntil([&] { return valueOf(fields[1]) == "clicked"; })) << valueOf(fields[1]);
    EXPECT_EQ(valueOf(fields[0]), "");
}

TEST_F(InspectionTest, TheScreenIsTheDisplay) {
    const auto screens = NSScreen::screens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_EQ(screens[0].frame, (Rect{{0, 0}, {1280, 800}}));
}

TEST_F(InspectionTest, BringingForwardWithoutAWindowManagerFailsClearly) {
    auto fields = startSample();
    ASSERT_EQ(fields.size(), 1u);
    ProcessSerialNumber psn;
    // The process has to be found first; otherwise the errors below could come from an unknown
    // process instead of the absent window manager.
    ASSERT_EQ(GetProcessForPID(app->pid(), psn), noErr);
    EXPECT_EQ(SetFrontProcess(psn), noWindowManagerErr);
    EXPECT_EQ(activateUIElementProcess(fields[0]), noWindowManagerErr);
}

}  // namespace
}  // namespace vantorel
