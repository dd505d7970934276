// Whatever the served application's field or the stored file holds, the
// program records it exactly, writes it back exactly, and never crashes.
#include <gtest/gtest.h>

#include <fstream>

#include "app/application_watcher.h"
#include "app/vantorel_app_delegate.h"
#include "test_support.h"

namespace vantorel {
namespace {

struct FieldValue {
    const char* name;
    std::string text;
};

// Reserving the full size first builds the largest case, 16 bytes times 65536 = 1,048,576 bytes,
// without regrowing the buffer.
std::string repeat(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i) out += s;
    return out;
}

class FieldValueTest : public testing::DesktopTest, public ::testing::WithParamInterface<FieldValue> {
protected:
    // This pattern matches text made up entirely of white space. Every value listed below also
    // holds other characters, so none of them matches it.
    void SetUp() override { desktop.setLocalizedString("NG Pattern", "^\\s+$"); }
};

// Counts the lead bytes of valid UTF-8 and skips continuation bytes (10xxxxxx). A lead byte of a
// four-byte sequence counts 2, because that character takes a surrogate pair in UTF-16. The 12
// bytes of OutsideTheBMP, three such characters, therefore give 6, while the combining pair
// "e\xCC\x81" gives 2.
int64_t utf16Units(const std::string& s) {
    int64_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? ((c & 0xF8) == 0xF0 ? 2 : 1) : 0;
    return n;
}

TEST_P(FieldValueTest, IsRecordedStoredAndWrittenBackExactly) {
    const std::string& text = GetParam().text;
    auto& app = desktop.launchApplication(kServedApplicationBundleIdentifier, "Served");
    auto w = testing::addServedWindow(app);
    {
        VantorelAppDelegate delegate;
        delegate.showMenuString = "^\\?$";
        delegate.loadHistory();
        delegate.setup_axObserverCallback();
        testing::typeInto(*w.field, text, {0, utf16Units(text)});
        desktop.postNotification(*w.field, kAXValueChangedNotification);
        // Comparing the whole list also catches a second entry or an altered copy. The assertion
        // ends the test here, so the later run is not judged on a history that was already wrong.
        ASSERT_EQ(delegate.historyArray().entries(), std::vector<std::string>{text});
        delegate.applicationWillTerminate();
        delegate.removeAXObserverCallback();
    }
    // A later run finds it and writes it back into the field unchanged.
    VantorelAppDelegate later;
    later.loadHistory();
    ASSERT_EQ(later.historyArray().entries(), std::vector<std::string>{text});
    // This delegate never runs setup_axObserverCallback(), so the test itself hands the field to
    // the first watcher.
    later.watchers().front()->sfElement = desktop.element(*w.field);
    // The field still holds the text from the first run. Changing it makes the write-back a real
    // change rather than a repeat of what is there.
    w.field->set(kAXValueAttribute, "other");
    NSMenuItem item(text, "chooseHistory:", "");
    item.setTag(0);
    later.chooseHistory(item);
    // Must stay an assertion: back() on an empty list of writes is undefined.
    ASSERT_FALSE(desktop.writes().empty());
    EXPECT_EQ(desktop.writes().back().value, Value(text));
}

// A hex escape takes in every hex digit that follows it, so the Combining literal is split before
// its first "a"; joined, the escape would swallow that letter. The names become test name suffixes
// and may hold just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, FieldValueTest,
    ::testing::Values(FieldValue{"OneMebibyte", repeat("0123456789abcdef", 65536)},
                      FieldValue{"ControlsAndNewLines", "tab\there\nnew line\r\nbell\x07 esc\x1b end"},
                      FieldValue{"RightToLeft", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB9\xD8\xA7\xD9\x84\xD9\x85"},
                      FieldValue{"Combining", "e\xCC\x81" "a\xCC\x8A\xCC\x81 n\xCC\x83"},
                      FieldValue{"OutsideTheBMP", "\xF0\x9F\x98\x80\xF0\x9D\x84\x9E\xF0\xA0\x80\x80"},
                      FieldValue{"MarkupLike", "<key>historyTextArray</key>&amp;]]>"}),
    [](const auto& info) { return std::string(info.param.name); });

// A TEST_F shares the fixture but has no parameter, so GetParam() must not be called here.
TEST_F(FieldValueTest, AnEmptyFieldIsNotRecorded) {
    VantorelAppDelegate delegate;
    delegate.loadHistory();
    delegate.addHistory("");
    EXPECT_TRUE(delegate.historyArray().entries().empty());
}

// Stored files of the wrong shape: what can be used is used, nothing crashes,
// and a file that cannot be read is set aside, not overwritten.
struct StoredCase {
    const char* name;
    std::string content;
    std::vector<std::string> history;
    // Whether a file with ".corrupt-" in its name is expected in the directory after loading.
    bool setAside;
};

// The body goes in unescaped, so it must already be well-formed XML. The text before it is 66
// characters long, which the Truncated case depends on.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>" + body + "</dict></plist>\n";
}

// Depth 2 gives <array><array></array></array>. A level costs 15 characters, so depth 200000 makes
// about 3 MB.
std::string nested(int depth) {
    std::string s;
    for (int i = 0; i < depth; ++i) s += "<array>";
    for (int i = 0; i < depth; ++i) s += "</array>";
    return s;
}

class StoredFileTest : public ::testing::TestWithParam<StoredCase> {};

TEST_P(StoredFileTest, LoadsWhatItCanAndKeepsTheRest) {
    const StoredCase& c = GetParam();
    testing::TempDir dir;
    const auto file = dir / "defaults.plist";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the desktop is given its path.
    std::ofstream(file) << c.content;
    memory::MemoryDesktop desktop(file);
    VantorelAppDelegate::initialize();
    VantorelAppDelegate delegate;
    delegate.loadHistory();
    EXPECT_EQ(delegate.historyArray().entries(), c.history);
    bool movedAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        movedAside |= entry.path().filename().string().find(".corrupt-") != std::string::npos;
    EXPECT_EQ(movedAside, c.setAside);
    // Saving must still work after a bad load. The new entry is expected first, ahead of anything
    // kept from the file, such as "kept" in HistoryHoldsNumbers.
    delegate.addHistory("new");
    delegate.applicationWillTerminate();
    NSUserDefaults reread(file);
    EXPECT_EQ(reread.arrayForKey("historyTextArray").value_or(PropertyArray{}).front(), PropertyValue("new"));
}

// Truncated cuts after 90 characters: 66 of header, 5 for <key>, 16 for the name, and then "</k",
// so the file ends inside a closing tag. A readable file with a value of the wrong type is not set
// aside; the unusable parts are skipped, as with 3 and 1.5 around "kept".
INSTANTIATE_TEST_SUITE_P(
    Files, StoredFileTest,
    ::testing::Values(
        StoredCase{"Truncated", plist("<key>historyTextArray</key><array><string>a</string>").substr(0, 90), {}, true},
        StoredCase{"NotAPropertyList", "history = a, b", {}, true},
        StoredCase{"HistoryIsADictionary", plist("<key>historyTextArray</key><dict><key>a</key><string>b</string></dict>"),
                   {}, false},
        StoredCase{"HistoryHoldsNumbers",
                   plist("<key>historyTextArray</key><array><integer>3</integer><string>kept</string><real>1.5</real></array>"),
                   {"kept"}, false},
        StoredCase{"Nested", plist("<key>deep</key>" + nested(200) +
                                   "<key>historyTextArray</key><array><string>ok</string></array>"),
                   {"ok"}, false},
        // Deep enough to overflow the parser's stack: set aside unread.
        StoredCase{"NestedTooDeeply", plist("<key>deep</key>" + nested(200000) +
                                            "<key>historyTextArray</key><array><string>ok</string></array>"),
                   {}, true},
        StoredCase{"Huge", plist("<key>historyTextArray</key><array>" + repeat("<string>x</string>", 200000) + "</array>"),
                   std::vector<std::string>(200000, "x"), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
