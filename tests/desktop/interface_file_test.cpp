// The interface file: everything the program relies on is in it, and a
// broken one is refused with a reason instead of failing later.
#include "interface_file.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <fstream>
#include <map>

#include "../test_support.h"

namespace vantorel {
namespace {

using linux_desktop::SettingBinding;

// A widget toolkit without a screen and without joining the accessibility bus.
class InterfaceFileTest : public testing::DesktopTest {
protected:
    static void SetUpTestSuite() {
        // Only for this process's toolkit: the applications later tests start inherit the environment.
        savedAccessibility = qgetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        savedPlatform = qgetenv("QT_QPA_PLATFORM");
        qunsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "interface_file_test";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete app;
        app = nullptr;
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", savedAccessibility);
        qputenv("QT_QPA_PLATFORM", savedPlatform);
    }
    static inline QByteArray savedAccessibility, savedPlatform;
    std::filesystem::path shipped() const { return std::filesystem::path(VANTOREL_SOURCE_DIR) / "resources/settings.ui"; }
    static inline QApplication* app = nullptr;
};

TEST_F(InterfaceFileTest, ShippedFileHasEveryOutletActionAndSetting) {
    std::string error;
    auto ui = linux_desktop::loadInterfaceFile(shipped(), &error);
    ASSERT_TRUE(ui) << error;
    EXPECT_TRUE(ui->window);
    EXPECT_TRUE(ui->axapiMessageTextField);
    ASSERT_EQ(ui->actions.size(), 1u);
    EXPECT_EQ(ui->actions[0].action, "openUniversalAccessPref:");

    std::map<std::string, std::pair<SettingBinding::Kind, std::string>> found;
    for (const auto& b : ui->bindings) found[b.key] = {b.kind, b.sendsAction};
    const std::map<std::string, std::pair<SettingBinding::Kind, std::string>> expected{
        {"showMenuText", {SettingBinding::Kind::text, "changeSetting:"}},
        {"maxHistoryNum", {SettingBinding::Kind::integer, "changeSetting:"}},
        {"LaunchAutomaticallyOnLogin", {SettingBinding::Kind::boolean, "changeSetting:"}},
        {"HideDockIcon", {SettingBinding::Kind::boolean, ""}},
        {"ShowSettingsOnLaunch", {SettingBinding::Kind::boolean, ""}},
    };
    EXPECT_EQ(found, expected);
}

struct BrokenCase {
    const char* name;
    std::string content;
    std::string reason;
};

class BrokenInterfaceFileTest : public InterfaceFileTest, public ::testing::WithParamInterface<BrokenCase> {};

const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8"?><ui version="4.0"><class>W</class>)";
const std::string kLabel = R"(<widget class="QLabel" name="axapiMessageTextField"/>)";

TEST_P(BrokenInterfaceFileTest, IsRefusedWithItsReason) {
    const auto file = dir / "broken.ui";
    std::ofstream(file) << GetParam().content;
    std::string error;
    EXPECT_FALSE(linux_desktop::loadInterfaceFile(file, &error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BrokenInterfaceFileTest,
    ::testing::Values(
        BrokenCase{"Missing", "", "not an interface file"},
        BrokenCase{"NotXml", "hello", "not an interface file"},
        BrokenCase{"WindowMisnamed", kHead + R"(<widget class="QWidget" name="main">)" + kLabel + "</widget></ui>",
                   "\"window\""},
        BrokenCase{"NoLabel", kHead + R"(<widget class="QWidget" name="window"/></ui>)", "axapiMessageTextField"},
        BrokenCase{"SettingOnALabel",
                   kHead + R"(<widget class="QWidget" name="window">)" + kLabel +
                       R"(<widget class="QLabel" name="odd"><property name="defaultsKey" stdset="0"><string>maxHistoryNum</string></property></widget></widget></ui>)",
                   "cannot edit the setting maxHistoryNum"},
        BrokenCase{"ActionOnALabel",
                   kHead + R"(<widget class="QWidget" name="window">)" + kLabel +
                       R"(<widget class="QLabel" name="odd"><property name="action" stdset="0"><string>changeSetting:</string></property></widget></widget></ui>)",
                   "not a button"},
        BrokenCase{"LayoutCellFarOut",
                   kHead + R"(<widget class="QWidget" name="window"><layout class="QFormLayout" name="f"><item row="0" column="0">)" +
                       kLabel + R"(</item><item row="2147483647" column="1"><widget class="QLabel" name="far"/></item></layout></widget></ui>)",
                   "layout cell too far out (row=2147483647)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InterfaceFileTest, ControlsShowStoreAndSendAsTheFileSays) {
    std::string error;
    auto ui = linux_desktop::loadInterfaceFile(shipped(), &error);
    ASSERT_TRUE(ui) << error;
    NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
    defaults.registerDefaults({{"showMenuText", PropertyValue("^\\?$")}, {"maxHistoryNum", PropertyValue(30)}});
    std::vector<std::string> sent;
    linux_desktop::connectInterfaceFile(*ui, defaults, [&](const std::string& a) { sent.push_back(a); });

    auto* pattern = ui->window->findChild<QLineEdit*>("showMenuTextField");
    auto* limit = ui->window->findChild<QSpinBox*>("maxHistoryNumField");
    auto* hide = ui->window->findChild<QCheckBox*>("hideDockIconBox");
    ASSERT_TRUE(pattern && limit && hide);
    EXPECT_EQ(pattern->text().toStdString(), "^\\?$");
    EXPECT_EQ(limit->value(), 30);
    EXPECT_TRUE(sent.empty()) << "showing the settings is not an edit";

    pattern->setText("^!$");
    emit pattern->editingFinished();
    limit->setValue(12);
    hide->setChecked(true);
    EXPECT_EQ(sent, (std::vector<std::string>{"changeSetting:", "changeSetting:"})) << "the tray setting sends nothing";

    NSUserDefaults reread(dir / "defaults.plist");
    EXPECT_EQ(reread.stringForKey("showMenuText"), "^!$") << "written through";
    EXPECT_EQ(reread.integerForKey("maxHistoryNum"), 12);
    EXPECT_TRUE(reread.boolForKey("HideDockIcon"));

    defaults.setBool(true, "ShowSettingsOnLaunch");
    linux_desktop::showSettings(*ui, defaults);
    EXPECT_TRUE(ui->window->findChild<QCheckBox*>("showSettingsOnLaunchBox")->isChecked());
    EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace vantorel
