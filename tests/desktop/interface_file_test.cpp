// The interface file: everything the program relies on is in it, and a
// broken one is refused with a reason instead of failing later.
#include "platform/src/user_defaults_settings.h"
#include "session/interface_file.h"

#include <deque>
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <algorithm>
#include <fstream>
#include <functional>
#include <map>

#include "../test_support.h"
#include "offscreen_toolkit.h"

namespace vantorel {
namespace {

// The store as the settings window edits it; kept for the rest of the run.
SettingsValues& settingsOf(NSUserDefaults& defaults) {
    // A deque keeps its elements in place when it grows at the end, so references handed out
    // earlier stay valid; a vector would move them. Each call adds a new wrapper, even for the
    // same defaults.
    static std::deque<UserDefaultsSettings> kept;
    return kept.emplace_back(defaults);
}

using linux_desktop::SettingBinding;

// The toolkit is made once per suite, not per test. The fixtures derived from this one inherit
// both static functions and share the one pointer, which works because suites run one after
// another: each deletes its toolkit before the next makes its own.
class InterfaceFileTest : public testing::DesktopTest {
protected:
    static void SetUpTestSuite() { toolkit = new testing::OffscreenToolkit; }
    static void TearDownTestSuite() {
        delete toolkit;
        toolkit = nullptr;
    }
    // The path leads into the source tree, so the tests read the settings.ui kept there and not an
    // installed copy.
    std::filesystem::path shipped() const { return std::filesystem::path(VANTOREL_SOURCE_DIR) / "resources/settings.ui"; }
    static inline testing::OffscreenToolkit* toolkit = nullptr;
};

TEST_F(InterfaceFileTest, ShippedFileHasEveryOutletActionAndSetting) {
    std::string error;
    auto ui = linux_desktop::loadInterfaceFile(shipped(), &error);
    ASSERT_TRUE(ui) << error;
    EXPECT_TRUE(ui->window);
    EXPECT_TRUE(ui->axapiMessageTextField);
    std::vector<std::string> actions;
    for (const auto& a : ui->actions) actions.push_back(a.action);
    // The comparison is of whole vectors, so a button added, removed or moved in the file's order
    // fails here. serveRunningApplication: is not among these actions although the window sends
    // it: it comes from a click in the list of running applications.
    EXPECT_EQ(actions, (std::vector<std::string>{"openUniversalAccessPref:", "addServedApplication:",
                                                 "removeServedApplication:", "addSearchField:",
                                                 "removeAddedSearchField:", "cancelAddingSearchField:",
                                                 "clearHistory:", "terminate:"}));
    ASSERT_TRUE(ui->addedSearchFieldsList && ui->addFieldWaitTextField && ui->addedSearchFieldsMessage);
    ASSERT_TRUE(ui->addFieldWaitBox);
    EXPECT_NE(ui->addFieldWaitBox, static_cast<QWidget*>(ui->addFieldWaitTextField)) << "the wait has a box";
    // isHidden tells whether the widget itself was hidden, whatever its window's state, so it can
    // be asked of a window that has not been shown. isVisible would be false for each widget here
    // and prove nothing.
    EXPECT_TRUE(ui->addFieldWaitBox->isHidden()) << "not waiting yet";
    EXPECT_TRUE(ui->addedSearchFieldsMessage->isHidden());
    EXPECT_TRUE(ui->noticeTextField);
    EXPECT_TRUE(ui->noticeTextField->isHidden()) << "nothing to tell yet";
    ASSERT_TRUE(ui->servedApplicationsList && ui->servedApplicationField && ui->servedApplicationsMessage);
    EXPECT_TRUE(ui->servedApplicationField->isEditable()) << "a name can be typed";
    EXPECT_TRUE(ui->servedApplicationsMessage->isHidden());
    // showMenuText is the one setting edited as a pattern, and the one with a label for its
    // problems; the two go together, so a binding with just one of them fails here.
    for (const auto& b : ui->bindings) {
        EXPECT_EQ(b.pattern, b.key == "showMenuText") << b.key;
        EXPECT_EQ(b.problem != nullptr, b.key == "showMenuText") << b.key;
    }

    // Keyed by setting, so the order of the controls in the file does not matter. The second half
    // of each pair is the action sent after an edit; an empty one means that the value is stored
    // and nothing is sent, as for HideDockIcon and ShowSettingsOnLaunch.
    std::map<std::string, std::pair<SettingBinding::Kind, std::string>> found;
    for (const auto& b : ui->bindings) found[b.key] = {b.kind, b.sendsAction};
    const std::map<std::string, std::pair<SettingBinding::Kind, std::string>> expected{
        {"showMenuText", {SettingBinding::Kind::text, "changeSetting:"}},
        {"maxHistoryNum", {SettingBinding::Kind::integer, "changeSetting:"}},
        {"LaunchAutomaticallyOnLogin", {SettingBinding::Kind::boolean, "changeSetting:"}},
        {"HideDockIcon", {SettingBinding::Kind::boolean, ""}},
        {"ShowSettingsOnLaunch", {SettingBinding::Kind::boolean, ""}},
        {"recordingPaused", {SettingBinding::Kind::boolean, "changeSetting:"}},
        {"searchFieldWords", {SettingBinding::Kind::words, "changeSetting:"}},
    };
    EXPECT_EQ(found, expected);
}

struct BrokenCase {
    // Becomes the end of the test's name, where GoogleTest takes letters, digits and underscores
    // but no spaces.
    const char* name;
    std::string content;
    // A part of the expected error, not the whole of it, so the wording around it can change
    // without breaking the case.
    std::string reason;
};

class BrokenInterfaceFileTest : public InterfaceFileTest, public ::testing::WithParamInterface<BrokenCase> {};

// The start of a well-formed file; each case built on it closes the ui element itself.
const std::string kHead = R"(<?xml version="1.0" encoding="UTF-8"?><ui version="4.0"><class>W</class>)";
// The loader refuses a window without this label, so the cases about other defects include it.
// Without it they could be refused for the missing label and never reach the defect they are
// about.
const std::string kLabel = R"(<widget class="QLabel" name="axapiMessageTextField"/>)";

TEST_P(BrokenInterfaceFileTest, IsRefusedWithItsReason) {
    const auto file = dir / "broken.ui";
    // The stream is a temporary, closed at the end of this statement, so the content is on disk
    // before the loader opens the file. It is written for every case: the one with empty content
    // tries an empty file, not an absent one.
    std::ofstream(file) << GetParam().content;
    std::string error;
    EXPECT_FALSE(linux_desktop::loadInterfaceFile(file, &error));
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
}

// Each case breaks one thing, and its reason names the widget, setting or cell at fault. The row
// in the last case, 2147483647, is the largest 32-bit int: a row count worked out as row + 1 would
// overflow, so the cell has to be refused before it is laid out.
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
        BrokenCase{"ProblemOfNoPattern",
                   kHead + R"(<widget class="QWidget" name="window">)" + kLabel +
                       R"(<widget class="QLabel" name="odd"><property name="problemOf" stdset="0"><string>showMenuText</string></property></widget></widget></ui>)",
                   "\"odd\" tells the problems of showMenuText, which no pattern control edits"},
        BrokenCase{"ServedApplicationFieldNotEditable",
                   kHead + R"(<widget class="QWidget" name="window">)" + kLabel +
                       R"(<widget class="QComboBox" name="servedApplicationField"/></widget></ui>)",
                   "\"servedApplicationField\" is not an editable combo box"},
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
    // Registered defaults are what a read falls back on when nothing is stored; they are not
    // written to the file. The controls show them like stored values.
    defaults.registerDefaults({{"showMenuText", PropertyValue("^\\?$")}, {"maxHistoryNum", PropertyValue(30)}});
    std::vector<std::string> sent;
    linux_desktop::connectInterfaceFile(*ui, settingsOf(defaults), [&](const std::string& a) { sent.push_back(a); });

    auto* pattern = ui->window->findChild<QLineEdit*>("showMenuTextField");
    auto* limit = ui->window->findChild<QSpinBox*>("maxHistoryNumField");
    auto* hide = ui->window->findChild<QCheckBox*>("hideDockIconBox");
    ASSERT_TRUE(pattern && limit && hide);
    EXPECT_EQ(pattern->text().toStdString(), "^\\?$");
    EXPECT_EQ(limit->value(), 30);
    EXPECT_TRUE(sent.empty()) << "showing the settings is not an edit";

    // With everything selected, the first key replaces the whole default. The field then holds ^,
    // ^! and ^!$ in turn, and each of them is an edit of its own with its own changeSetting:.
    pattern->selectAll();
    QTest::keyClicks(pattern, "^!$");
    ASSERT_EQ(sent.size(), 3u) << "each prefix of ^!$ compiles and is stored as it is typed";
    sent.clear();
    limit->setValue(12);
    hide->setChecked(true);
    // Two edits, one action: the limit's binding sends changeSetting:, while HideDockIcon's names
    // no action.
    EXPECT_EQ(sent, (std::vector<std::string>{"changeSetting:"})) << "the tray setting sends nothing";

    // A second store opened on the same file sees what was written to disk, not what the first one
    // holds in memory.
    NSUserDefaults reread(dir / "defaults.plist");
    EXPECT_EQ(reread.stringForKey("showMenuText"), "^!$") << "written through";
    EXPECT_EQ(reread.integerForKey("maxHistoryNum"), 12);
    EXPECT_TRUE(reread.boolForKey("HideDockIcon"));

    // This change comes from the store's side, so the count of sent actions has to stay at the one
    // from the limit above.
    defaults.setBool(true, "ShowSettingsOnLaunch");
    linux_desktop::showSettings(*ui, settingsOf(defaults));
    EXPECT_TRUE(ui->window->findChild<QCheckBox*>("showSettingsOnLaunchBox")->isChecked());
    EXPECT_EQ(sent.size(), 1u);
}

TEST_F(InterfaceFileTest, ReturnInTheServedApplicationFieldAddsAsItsButtonDoes) {
    std::string error;
    auto ui = linux_desktop::loadInterfaceFile(shipped(), &error);
    ASSERT_TRUE(ui) << error;
    std::vector<std::string> sent;
    linux_desktop::connectInterfaceFile(*ui, settingsOf(NSUserDefaults::standardUserDefaults()),
                                        [&](const std::string& a) { sent.push_back(a); });
    QLineEdit* typed = ui->servedApplicationField->lineEdit();
    ASSERT_TRUE(typed);
    QTest::keyClicks(typed, "catfish");
    EXPECT_TRUE(sent.empty()) << "typing is not an edit of the list";
    QTest::keyClick(typed, Qt::Key_Return);
    // The exact list also shows that Return adds once, not once for the field and again for a
    // button that answers Return.
    EXPECT_EQ(sent, std::vector<std::string>{"addServedApplication:"});
    ui->window->findChild<QPushButton*>("removeServedApplicationButton")->click();
    EXPECT_EQ(sent, (std::vector<std::string>{"addServedApplication:", "removeServedApplication:"}));
}

// Item views ask their style for this hint to decide whether a single click activates an item.
// Every other hint goes to the wrapped style, so the list otherwise behaves as before.
class SingleClickStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override {
        if (hint == QStyle::SH_ItemView_ActivateItemOnSingleClick) return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

// The first run's offer: hidden until there is something to offer; one click
// on a running application sends one serve, after the list's own handling.
TEST_F(InterfaceFileTest, AClickOnARunningApplicationServesItOnce) {
    std::string error;
    auto ui = linux_desktop::loadInterfaceFile(shipped(), &error);
    ASSERT_TRUE(ui) << error;
    ASSERT_TRUE(ui->servedStatusTextField && ui->runningApplicationsList && ui->runningApplicationsBox);
    EXPECT_NE(ui->runningApplicationsBox, ui->runningApplicationsList) << "the list's label goes with it";
    EXPECT_TRUE(ui->runningApplicationsBox->isHidden()) << "nothing to offer yet";
    std::vector<std::string> sent;
    linux_desktop::connectInterfaceFile(*ui, settingsOf(NSUserDefaults::standardUserDefaults()),
                                        [&](const std::string& a) { sent.push_back(a); });
    // The list needs a size and a layout before its rows have rectangles to click; the box is
    // hidden after loading, so it is shown as well as the window.
    ui->window->show();
    ui->runningApplicationsBox->show();
    QListWidget* list = ui->runningApplicationsList;
    list->addItems({"geany", "mousepad"});
    QCoreApplication::processEvents();
    const QRect second = list->visualItemRect(list->item(1));
    ASSERT_FALSE(second.isEmpty());
    // An item view takes its mouse events on the viewport, and visualItemRect is in the viewport's
    // coordinates. A click sent to the list itself would miss the rows.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(sent.empty()) << "sent once the click is handled";
    // The action is queued during the click and delivered by this round of events. That lets the
    // list finish handling the click, with its current row set, before the receiver acts on it.
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, std::vector<std::string>{"serveRunningApplication:"});
    EXPECT_EQ(list->currentRow(), 1);
    // A desktop whose style activates on a single click: the click is also
    // an activation, and still serves once.
    SingleClickStyle singleClick;
    list->setStyle(&singleClick);
    sent.clear();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, std::vector<std::string>{"serveRunningApplication:"}) << "one click, one serve";
    // setStyle does not take ownership, and singleClick is destroyed before the window is, being
    // declared after it. The list has to go back to the application's style first or it would keep
    // a pointer to a dead object.
    list->setStyle(nullptr);
    sent.clear();
    QTest::keyClick(list, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(sent, std::vector<std::string>{"serveRunningApplication:"}) << "Return serves the current one";
    ui->window->hide();
}

// Every field of the window says what it is for, on screen, not only to
// assistive technologies.
TEST_F(InterfaceFileTest, TheAddBoxHasAVisibleLabelAndAPlaceholder) {
    std::string error;
    auto ui = linux_desktop::loadInterfaceFile(shipped(), &error);
    ASSERT_TRUE(ui) << error;
    QLabel* buddyOf = nullptr;
    // A buddy is the widget that a label stands for; the link is made in the interface file, so
    // the search goes by the link and not by the label's name or text.
    for (QLabel* label : ui->window->findChildren<QLabel*>())
        if (label->buddy() == ui->servedApplicationField) buddyOf = label;
    ASSERT_TRUE(buddyOf) << "no label names the add box";
    EXPECT_FALSE(buddyOf->text().isEmpty());
    // The window is not shown in this test, so the question is whether the label itself is hidden,
    // not whether it is visible now.
    EXPECT_FALSE(buddyOf->isHidden());
    ASSERT_TRUE(ui->servedApplicationField->lineEdit());
    EXPECT_FALSE(ui->servedApplicationField->lineEdit()->placeholderText().isEmpty());
}

// The shipped file, connected to a store of its own; what was sent is kept.
class SettingsWindowTest : public InterfaceFileTest {
protected:
    // Loads the window without connecting it. Each test that edits or shows settings calls connect
    // first, with the values it wants to find stored.
    void SetUp() override {
        std::string error;
        ui = linux_desktop::loadInterfaceFile(shipped(), &error);
        ASSERT_TRUE(ui) << error;
        pattern = ui->window->findChild<QLineEdit*>("showMenuTextField");
        limit = ui->window->findChild<QSpinBox*>("maxHistoryNumField");
        problem = ui->window->findChild<QLabel*>("showMenuTextProblem");
        ASSERT_TRUE(pattern && limit && problem);
    }
    // The stored values are put in and written out before the window is connected, so the controls
    // show them from the start and whatever reaches the file later comes from the window. A key
    // left out of the map keeps its registered default, or has no value at all.
    void connect(const std::map<std::string, PropertyValue>& stored) {
        NSUserDefaults& defaults = NSUserDefaults::standardUserDefaults();
        defaults.registerDefaults({{"showMenuText", PropertyValue("^\\?$")}, {"maxHistoryNum", PropertyValue(30)}});
        for (const auto& [key, value] : stored) defaults.setObject(value, key);
        defaults.synchronize();
        linux_desktop::connectInterfaceFile(*ui, settingsOf(defaults), [&](const std::string& a) { sent.push_back(a); });
    }
    // What the file holds now, read afresh.
    std::optional<PropertyValue> onDisk(const std::string& key) {
        // Opened anew for each call, without the defaults registered above. No value therefore
        // means that the key was never stored, even where the window shows a default for it.
        return NSUserDefaults(dir / "defaults.plist").objectForKey(key);
    }
    std::optional<std::string> patternOnDisk() { return NSUserDefaults(dir / "defaults.plist").stringForKey("showMenuText"); }

    std::optional<linux_desktop::InterfaceFile> ui;
    // These three point into the window that ui owns and are valid as long as it is.
    QLineEdit* pattern = nullptr;
    QSpinBox* limit = nullptr;
    QLabel* problem = nullptr;
    std::vector<std::string> sent;
};

struct TypedPattern {
    const char* name;
    std::string typed;
    std::optional<std::string> stored;  // what is stored afterwards (none: the default stays)
    std::string reason;  // empty: no problem shown
};

// GoogleTest finds this by argument type and uses it to print the parameter; without it a struct
// like this is printed as its raw bytes.
void PrintTo(const TypedPattern& c, std::ostream* os) { *os << c.name; }

class PatternTypingTest : public SettingsWindowTest, public ::testing::WithParamInterface<TypedPattern> {};

TEST_P(PatternTypingTest, IsStoredOnceItCompilesAndMarkedWhileItDoesNot) {
    connect({});
    pattern->selectAll();
    QTest::keyClicks(pattern, QString::fromStdString(GetParam().typed));
    // The file holds the last prefix that compiled, not the last text typed. For a(b that is a:
    // the first key is stored, and a( and a(b are not.
    EXPECT_EQ(patternOnDisk(), GetParam().stored);
    EXPECT_EQ(sent.empty(), !GetParam().stored) << "changeSetting: follows each stored pattern";
    if (GetParam().reason.empty()) {
        EXPECT_TRUE(problem->isHidden()) << problem->text().toStdString();
        // The description carries the problem to assistive technologies, so it has to be empty
        // again once there is none.
        EXPECT_TRUE(pattern->accessibleDescription().isEmpty());
    } else {
        EXPECT_FALSE(problem->isHidden());
        EXPECT_NE(problem->text().toStdString().find(GetParam().reason), std::string::npos)
            << problem->text().toStdString();
        EXPECT_NE(problem->text().toStdString().find("Not in force"), std::string::npos);
        EXPECT_EQ(pattern->accessibleDescription(), problem->text()) << "told to assistive technologies too";
    }
}

// In the cases without a stored value no prefix compiles: neither ( nor ([, and not * alone. The
// C++ literal for the trailing backslash is the two characters x and \, of which x compiles and is
// stored. The reason checked is that of the whole text, the last one shown.
INSTANTIATE_TEST_SUITE_P(
    Cases, PatternTypingTest,
    ::testing::Values(TypedPattern{"Compiles", "^!$", "^!$", ""},
                      TypedPattern{"OpenBracket", "([", std::nullopt, "missing close bracket at the end"},
                      TypedPattern{"OpenGroup", "a(b", "a", "mismatched paren at the end"},
                      TypedPattern{"TrailingBackslash", "x\\", "x", "bad escape sequence at the end"},
                      TypedPattern{"RepeatOfNothing", "*", std::nullopt, "rule syntax at the end"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindowTest, AnEmptyPatternIsNotStored) {
    connect({});
    pattern->selectAll();
    QTest::keyClick(pattern, Qt::Key_Backspace);
    EXPECT_EQ(patternOnDisk(), std::nullopt) << "the registered default stays in force";
    EXPECT_NE(problem->text().toStdString().find("an empty pattern matches nothing"), std::string::npos);
    // The mark comes and goes while this is typed: a compiles, a( and a(b do not, and a(b) does
    // again. What is checked is the state after the last key.
    QTest::keyClicks(pattern, "a(b)");
    EXPECT_EQ(patternOnDisk(), "a(b)");
    EXPECT_TRUE(problem->isHidden()) << "the mark goes once it compiles";
}

TEST_F(SettingsWindowTest, AStoredPatternThatDoesNotCompileIsShownAsSuch) {
    // Here the broken pattern is itself the stored one, so no earlier pattern remains in force
    // behind it. That is why the text differs from the one shown while typing, which says that the
    // edit is not in force.
    connect({{"showMenuText", PropertyValue("([")}});
    EXPECT_EQ(pattern->text().toStdString(), "([");
    EXPECT_FALSE(problem->isHidden());
    EXPECT_NE(problem->text().toStdString().find("does not compile (missing close bracket at the end)"),
              std::string::npos)
        << problem->text().toStdString();
    EXPECT_NE(problem->text().toStdString().find("the menu does not open"), std::string::npos);
    EXPECT_TRUE(sent.empty());
}

TEST_F(SettingsWindowTest, ProblemsAreSaidInICUsWords) {
    EXPECT_EQ(linux_desktop::patternProblem("^\\?$"), std::nullopt);
    // The question is whether the pattern compiles, not how long it may take to match: nested
    // repetition is no problem here.
    EXPECT_EQ(linux_desktop::patternProblem("(a+)+$"), std::nullopt);
    EXPECT_EQ(linux_desktop::patternProblem("(["), "missing close bracket at the end");
    EXPECT_EQ(linux_desktop::patternProblem("a{2,1}"), "max lt min at the end");
    EXPECT_EQ(linux_desktop::patternProblem(""), "an empty pattern matches nothing");
    // The position counts the characters read when the error was found: a and the closing
    // parenthesis make 2. An error found when the whole pattern has been read is said to be at the
    // end, as in the cases above.
    EXPECT_EQ(linux_desktop::patternProblem("a)b"), "mismatched paren after character 2");
}

// A setting stored elsewhere while the window is open (the tray's Pause
// Recording, the program itself) shows in its control at once, as no edit.
struct ChangedElsewhere {
    const char* name;
    std::string key;
    PropertyValue value;
    // Reads the control back as text, so one test body serves check boxes, the spin box and the
    // line edit.
    std::function<std::string(QWidget*)> shown;
    std::string expected;
};

void PrintTo(const ChangedElsewhere& c, std::ostream* os) { *os << c.name; }

class ChangedElsewhereTest : public SettingsWindowTest, public ::testing::WithParamInterface<ChangedElsewhere> {};

// For controls of boolean settings: the cast gives null for a widget that is not a check box.
std::string checked(QWidget* w) { return qobject_cast<QCheckBox*>(w)->isChecked() ? "checked" : "unchecked"; }

TEST_P(ChangedElsewhereTest, ShowsInTheOpenWindow) {
    const ChangedElsewhere& c = GetParam();
    connect({});
    ui->window->show();
    const auto binding = std::find_if(ui->bindings.begin(), ui->bindings.end(),
                                      [&](const linux_desktop::SettingBinding& b) { return b.key == c.key; });
    ASSERT_NE(binding, ui->bindings.end());
    // The value is set on the store with no call to showSettings, and no events are processed
    // before the check. The window has to learn of the change from the store and show it within
    // this call.
    NSUserDefaults::standardUserDefaults().setObject(c.value, c.key);
    EXPECT_EQ(c.shown(binding->control), c.expected);
    EXPECT_TRUE(sent.empty()) << "showing it is no edit";
}

// The limits are compared by their text, because a number outside the window's range is shown in
// words: -1 has to read as no limit, not as a number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangedElsewhereTest,
    ::testing::Values(ChangedElsewhere{"RecordingPaused", "recordingPaused", PropertyValue(true), checked, "checked"},
                      ChangedElsewhere{"LoginItem", "LaunchAutomaticallyOnLogin", PropertyValue(true), checked,
                                       "checked"},
                      ChangedElsewhere{"Limit", "maxHistoryNum", PropertyValue(int64_t{12}),
                                       [](QWidget* w) { return qobject_cast<QSpinBox*>(w)->text().toStdString(); },
                                       "12"},
                      ChangedElsewhere{"LimitBeyondTheWindow", "maxHistoryNum", PropertyValue(int64_t{-1}),
                                       [](QWidget* w) { return qobject_cast<QSpinBox*>(w)->text().toStdString(); },
                                       "no limit"},
                      ChangedElsewhere{"Pattern", "showMenuText", PropertyValue("^!$"),
                                       [](QWidget* w) { return qobject_cast<QLineEdit*>(w)->text().toStdString(); },
                                       "^!$"}),
    [](const auto& info) { return std::string(info.param.name); });

// The search-field words: shown separated by commas, stored as a list as
// they are typed; a stored value that is no list of words shows as such and
// stays in the file until the user types others.
TEST_F(SettingsWindowTest, TheSearchFieldWordsAreShownAndStoredAsAList) {
    connect({{"searchFieldWords", PropertyValue(PropertyArray{PropertyValue("search"), PropertyValue("find")})}});
    auto* words = ui->window->findChild<QLineEdit*>("searchFieldWordsField");
    ASSERT_TRUE(words);
    EXPECT_EQ(words->text().toStdString(), "search, find");
    words->selectAll();
    // Split at the commas this gives suche, finden, an empty word and suche again; trimming,
    // dropping the empty one and keeping the first of each leaves two words. The list is stored
    // while typing, so the number of actions sent is not checked, just the last one.
    QTest::keyClicks(words, " suche ,finden,, suche");
    EXPECT_EQ(onDisk("searchFieldWords"),
              PropertyValue(PropertyArray{PropertyValue("suche"), PropertyValue("finden")}))
        << "spaces, empty words and repeats left out";
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "changeSetting:");
}

TEST_F(SettingsWindowTest, StoredSearchFieldWordsThatAreNoListAreKeptUntilEdited) {
    // An integer where a list belongs, as somebody editing the file by hand might leave it.
    connect({{"searchFieldWords", PropertyValue(int64_t{7})}});
    auto* words = ui->window->findChild<QLineEdit*>("searchFieldWordsField");
    ASSERT_TRUE(words);
    // The field stays empty, with the explanation in its placeholder. As text, the explanation
    // would itself be taken for words at the next edit.
    EXPECT_EQ(words->text().toStdString(), "");
    EXPECT_NE(words->placeholderText().toStdString().find("cannot be used"), std::string::npos);
    EXPECT_EQ(onDisk("searchFieldWords"), PropertyValue(int64_t{7})) << "showing it stores nothing";
    QTest::keyClicks(words, "find");
    EXPECT_EQ(onDisk("searchFieldWords"), PropertyValue(PropertyArray{PropertyValue("find")}));
    EXPECT_TRUE(words->placeholderText().isEmpty()) << "a list now";
}

// Escape in the window stops the wait for a field to add, as Cancel does;
// the wait's box shows only while there is a wait to tell.
TEST_F(SettingsWindowTest, EscapeStopsAddingAField) {
    connect({});
    ui->window->show();
    // The window's shortcuts need it active.
    static_cast<void>(QTest::qWaitForWindowActive(ui->window.get()));
    // Showing the window must not cancel anything by itself; without this check the one after the
    // key could pass for the wrong reason.
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), "cancelAddingSearchField:") == sent.end());
    // The key goes to the window and not to one of its fields, so it is the window's own shortcut
    // that answers.
    QTest::keyClick(ui->window.get(), Qt::Key_Escape);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "cancelAddingSearchField:"), sent.end());
}

TEST_F(SettingsWindowTest, AnEditKeepsItsCaretWhileItIsStored) {
    connect({});
    pattern->selectAll();
    QTest::keyClicks(pattern, "^ab$");
    // Position 2 is between a and b in ^ab$. Typing c there gives ^acb$ with the caret at 3; had
    // the stored value been set into the field again, the caret would have jumped to the end, at
    // 5.
    pattern->setCursorPosition(2);
    QTest::keyClicks(pattern, "c");
    EXPECT_EQ(patternOnDisk(), "^acb$");
    EXPECT_EQ(pattern->cursorPosition(), 3) << "the stored edit is not shown anew over itself";
}

struct StoredLimit {
    const char* name;
    int64_t stored;
    std::string shown;
};

void PrintTo(const StoredLimit& c, std::ostream* os) { *os << c.name; }

class StoredLimitTest : public SettingsWindowTest, public ::testing::WithParamInterface<StoredLimit> {};

TEST_P(StoredLimitTest, ShowsTheLimitInForceAndStoresNothing) {
    connect({{"maxHistoryNum", PropertyValue(GetParam().stored)}});
    // Taken after connect has written the file, so a later time would mean that showing the value
    // wrote it back.
    const auto before = std::filesystem::last_write_time(dir / "defaults.plist");
    EXPECT_EQ(limit->text().toStdString(), GetParam().shown);
    // A spin box clamps its value to its range, so it can hold -5 or 100000 only while that range
    // is wider than the window's 0 to 1000. The text is words, but the value stays the stored
    // number.
    EXPECT_EQ(limit->value(), static_cast<int>(GetParam().stored)) << "the value for assistive technologies";
    // Showing it again, and leaving the control, is no edit either.
    linux_desktop::showSettings(*ui, settingsOf(NSUserDefaults::standardUserDefaults()));
    limit->clearFocus();
    EXPECT_EQ(limit->text().toStdString(), GetParam().shown);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(onDisk("maxHistoryNum"), PropertyValue(GetParam().stored));
    EXPECT_EQ(std::filesystem::last_write_time(dir / "defaults.plist"), before) << "nothing written";
}

// The cases sit on both sides of each end of the range: 0 and 1000 are plain numbers, -1 and 1001
// are words. Zero is a limit like any other and is not shown as no limit.
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredLimitTest,
    ::testing::Values(StoredLimit{"Default", 30, "30"}, StoredLimit{"None", 0, "0"},
                      StoredLimit{"TheWindowsMost", 1000, "1000"}, StoredLimit{"Negative", -5, "no limit"},
                      StoredLimit{"MinusOne", -1, "no limit"},
                      StoredLimit{"AboveTheRange", 100000, "100000, more than this window sets"},
                      StoredLimit{"JustAbove", 1001, "1001, more than this window sets"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitEdit {
    const char* name;
    int64_t stored;
    // What the user does to the control, run once after the stored value is shown.
    std::function<void(QSpinBox*)> edit;
    std::string shown;
    int64_t storedAfter;
};

void PrintTo(const LimitEdit& c, std::ostream* os) { *os << c.name; }

class LimitEditTest : public SettingsWindowTest, public ::testing::WithParamInterface<LimitEdit> {};

// Every case ends with a number in the range, in the control and in the file alike, whether the
// edit began from a number or from words.
TEST_P(LimitEditTest, StoresAValueInRangeAndShowsIt) {
    connect({{"maxHistoryNum", PropertyValue(GetParam().stored)}});
    GetParam().edit(limit);
    EXPECT_EQ(limit->text().toStdString(), GetParam().shown);
    EXPECT_EQ(onDisk("maxHistoryNum"), PropertyValue(GetParam().storedAfter));
    EXPECT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), "changeSetting:");
}

void typeInto(QSpinBox* spin, const char* text) {
    // Selecting first makes the keys replace what is shown, the words for a limit out of range
    // included.
    spin->selectAll();
    QTest::keyClicks(spin, text);
}

// A step away from a value shown in words goes to the top of the range and not one further on:
// from -5 a step down gives 1000, not -6, and from 100000 both directions give 1000. Typing 5000
// is clamped to 1000, while numbers within the range are stored as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, LimitEditTest,
    ::testing::Values(
        LimitEdit{"TypedPastTheRangeClamps", 30, [](QSpinBox* s) { typeInto(s, "5000"); }, "1000", 1000},
        LimitEdit{"TypedInRange", 30, [](QSpinBox* s) { typeInto(s, "250"); }, "250", 250},
        LimitEdit{"TypedOverNoLimit", -5, [](QSpinBox* s) { typeInto(s, "40"); }, "40", 40},
        LimitEdit{"StepFromNoLimit", -5, [](QSpinBox* s) { s->stepDown(); }, "1000", 1000},
        LimitEdit{"StepFromAboveTheRange", 100000, [](QSpinBox* s) { s->stepDown(); }, "1000", 1000},
        LimitEdit{"StepUpFromAboveTheRange", 100000, [](QSpinBox* s) { s->stepUp(); }, "1000", 1000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsWindowTest, LeavingTheWordsTheRangeIsTheWindowsAgain) {
    connect({{"maxHistoryNum", PropertyValue(-5)}});
    // Leaves no limit for 1000, which also brings the range back to 0 to 1000. With a minimum of 0
    // a minus sign cannot begin a number, so of -3 just the 3 gets in and replaces the selected
    // text.
    limit->stepDown();
    typeInto(limit, "-3");
    EXPECT_EQ(onDisk("maxHistoryNum"), PropertyValue(int64_t{3})) << "the minus sign is refused";
    EXPECT_EQ(limit->minimum(), 0);
    EXPECT_EQ(limit->maximum(), 1000);
}

TEST_F(SettingsWindowTest, StartUpRangeIsReadWithoutBuildingTheWindow) {
    // The range comes straight from the interface file, by the setting's key. showMenuText has a
    // text control and so no range to give.
    EXPECT_EQ(linux_desktop::integerSettingRange(shipped(), "maxHistoryNum"), std::make_pair(0, 1000));
    EXPECT_EQ(linux_desktop::integerSettingRange(shipped(), "showMenuText"), std::nullopt);
    // No words means that the number is shown as it is. A negative limit is no limit even though
    // it is also below the minimum; 5 with a minimum of 10 is neither negative nor in range, so it
    // gets the words for too small.
    EXPECT_EQ(linux_desktop::limitInWords(30, 0, 1000), std::nullopt);
    EXPECT_EQ(linux_desktop::limitInWords(-5, 0, 1000), "no limit");
    EXPECT_EQ(linux_desktop::limitInWords(5, 10, 1000), "5, less than this window sets");
}

TEST_F(SettingsWindowTest, ButtonsSendTheirActionAndANoticeShowsUntilTheNext) {
    connect({});
    auto* open = ui->window->findChild<QPushButton*>("openUniversalAccessPrefButton");
    auto* quit = ui->window->findChild<QPushButton*>("quitButton");
    ASSERT_TRUE(open && quit);
    EXPECT_EQ(quit->text().toStdString(), "Quit Vantorel");
    open->click();
    linux_desktop::showNotice(*ui, "No accessibility settings program was found");
    EXPECT_FALSE(ui->noticeTextField->isHidden());
    EXPECT_EQ(ui->noticeTextField->text().toStdString(), "No accessibility settings program was found");
    // The actions are just recorded here, so terminate: does not end the run. The click has to
    // take the old notice away before anything else is told.
    quit->click();
    EXPECT_TRUE(ui->noticeTextField->isHidden()) << "what the last action could not do is old news";
    EXPECT_EQ(sent, (std::vector<std::string>{"openUniversalAccessPref:", "terminate:"}));
}

TEST_F(SettingsWindowTest, IsAsTallAsItsContentsAndEveryControlIsNamed) {
    connect({});
    ui->window->show();
    // The first line sits at the top: no empty band above it.
    const QPoint top = ui->axapiMessageTextField->mapTo(ui->window.get(), QPoint(0, 0));
    EXPECT_LE(top.y(), 16);
    // Nothing hangs below the last row either.
    auto* quit = ui->window->findChild<QPushButton*>("quitButton");
    const int bottom = quit->mapTo(ui->window.get(), QPoint(0, quit->height())).y();
    EXPECT_LE(ui->window->height() - bottom, 16);
    // A negative rest would mean that the window is too short and cuts off its last row.
    EXPECT_GE(ui->window->height() - bottom, 0);
    for (QWidget* w : ui->window->findChildren<QWidget*>()) {
        if (!(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QSpinBox*>(w) ||
              qobject_cast<QComboBox*>(w) || qobject_cast<QListWidget*>(w)))
            continue;
        // A widget inside a line edit, such as a clear button, belongs to that field and needs no
        // name of its own. The editor inside an editable combo box is not left out: its parent is
        // the combo box, so it has to have a name as well.
        if (qobject_cast<QLineEdit*>(w->parentWidget())) continue;
        if (w->parentWidget() && qobject_cast<QSpinBox*>(w->parentWidget())) continue;  // the spin box's own editor
        // A button without an accessible name is known to assistive technologies by its text, so
        // that counts; the other controls have to be given a name explicitly.
        const QString name = w->accessibleName().isEmpty() && qobject_cast<QAbstractButton*>(w)
                                 ? qobject_cast<QAbstractButton*>(w)->text()
                                 : w->accessibleName();
        EXPECT_FALSE(name.isEmpty()) << w->objectName().toStdString();
    }
    ui->window->hide();
}

}  // namespace
}  // namespace vantorel
