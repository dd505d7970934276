// Real applications from Debian and a browser page on the headless desktop:
// what they show an accessibility client today, and must go on showing.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop_support.h"
#include "real_applications.h"

namespace vantorel::testing {
namespace {

using namespace std::chrono_literals;

class RealApplicationTest : public ::testing::TestWithParam<RealApplication> {
protected:
    void SetUp() override {
        // The test command installs them; a bare build without them skips.
        if (!std::filesystem::exists(GetParam().executable))
            GTEST_SKIP() << GetParam().executable << " is missing: install the Debian package "
                         << GetParam().package << " (scripts/install-deps does)";
    }
};

TEST_P(RealApplicationTest, RegistersOnTheBusUnderItsName) {
    RunningApplication app(GetParam());
    ASSERT_GT(app.pid(), 0);
    AtspiAccessible* application = app.waitOnBus(30s);
    ASSERT_TRUE(application) << GetParam().toolkit << " application " << GetParam().busName
                             << " did not reach the accessibility bus"
                             << (app.running() ? "" : " (it exited)") << "; its output:\n"
                             << app.logTail();
    RecordProperty("milliseconds_to_bus", static_cast<int>(app.timeToBus().count()));
    gchar* name = atspi_accessible_get_name(application, nullptr);
    EXPECT_STREQ(name, GetParam().busName.c_str());
    g_free(name);
    EXPECT_GT(atspi_accessible_get_child_count(application, nullptr), 0) << "no window";
}

TEST_P(RealApplicationTest, TypingInItsSearchFieldShowsInTheFieldsEvents) {
    RunningApplication app(GetParam());
    ASSERT_TRUE(app.waitOnBus(30s)) << GetParam().busName << " is not on the bus; its output:\n" << app.logTail();
    AtspiAccessible* field = app.openSearchField(20s);
    ASSERT_TRUE(field) << "no search field within " << kMaxFieldDepth << " levels and " << kMaxObjectsWalked
                       << " objects; its output:\n"
                       << app.logTail();

    ASSERT_TRUE(app.type("meeting notes"));
    EXPECT_EQ(app.waitForText("meeting notes", 10s), "meeting notes");
    // Return commits in some and does nothing in others; the field stays.
    ASSERT_TRUE(app.pressReturn());
    ASSERT_TRUE(pressKey("BackSpace"));
    ASSERT_TRUE(pressKey("BackSpace"));
    EXPECT_EQ(app.waitForText("meeting not", 10s), "meeting not");
    EXPECT_TRUE(app.running());
}

INSTANTIATE_TEST_SUITE_P(Debian, RealApplicationTest, ::testing::ValuesIn(realApplications()),
                         [](const ::testing::TestParamInfo<RealApplication>& info) { return info.param.key; });

}  // namespace
}  // namespace vantorel::testing
