/*
 * Checks which text fields in a window's element tree count as search fields, and on what ground.
 * Shapes are built as in-memory trees, searched from the window by copySearchFieldsInSubtree, and
 * the handles found are compared with the nodes built; searchFieldMarkOf is asked about single
 * fields. The expected results describe an order: hidden fields, password fields, address bars and
 * texts of several lines are out; a toolkit's mark is enough; otherwise the field's own texts
 * decide, then a label, then a titled container close above. Further tests cover the word list and
 * how words are matched.
 */
#include "ui_element/search_field_rule.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "app/search_field_words.h"
#include "test_support.h"

namespace vantorel {
namespace {

using memory::MemoryNode;

// The order shows: the reason for a field that holds none of the words lists them as (search,
// find, filter).
const std::vector<std::string> kWords{"search", "find", "filter"};

// `depth` groups below `parent`; the innermost one.
MemoryNode& nest(MemoryNode& parent, int depth) {
    // With a depth of 0 the loop does not run and parent itself comes back. A field added to the
    // result of nest(w, 5) has five groups between itself and w.
    MemoryNode* node = &parent;
    for (int i = 0; i < depth; ++i) node = &node->addChild(kAXGroupRole);
    return *node;
}

// Sets no title, description or placeholder, so unless the caller adds one or passes a telling
// subrole, only a label or a container can make the field qualify.
MemoryNode& textField(MemoryNode& parent, const std::string& subrole = {}) {
    MemoryNode& field = parent.addChild(kAXTextFieldRole, subrole);
    field.set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0}).frame(10, 10, 200, 24);
    return field;
}

// build runs inside the test body, because the tree has to grow in that test's own desktop; the
// instantiation merely stores the function.
struct ShapeCase {
    const char* name;
    // Builds the window's content; answers the field that must be found, or
    // nothing when none may be.
    std::function<MemoryNode*(MemoryNode& window, memory::MemoryDesktop& desktop)> build;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShapeCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class SearchFieldShapeTest : public testing::DesktopTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(SearchFieldShapeTest, FindsExactlyTheSearchField) {
    auto& app = desktop.launchApplication("org.example.Shapes", "Shapes");
    MemoryNode& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Shapes");
    // Every window has an ordinary text field too, which must never qualify.
    textField(window.addChild(kAXGroupRole)).set(kAXTitleAttribute, "Name");
    MemoryNode* expected = GetParam().build(window, desktop);

    const std::vector<AXUIElement> found = copySearchFieldsInSubtree(desktop.element(window), kWords);
    if (expected) {
        // Exactly one hit: the extra field titled "Name" would raise the count if it qualified.
        // The assertion also stops the test before found[0] is read from an empty vector.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0], desktop.element(*expected));
    } else {
        EXPECT_TRUE(found.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, SearchFieldShapeTest,
    ::testing::Values(
        ShapeCase{"ToolBarUnderAFiller",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      MemoryNode& group = w.addChild(kAXGroupRole).addChild(kAXToolbarRole).addChild(kAXGroupRole);
                      return &textField(group).set(kAXDescriptionAttribute, "Search notes");
                  }},
        ShapeCase{"FiveLevelsDown",
                  [](MemoryNode& w, memory::MemoryDesktop&) { return &textField(nest(w, 5)).set(kAXTitleAttribute, "Search"); }},
        ShapeCase{"FifteenLevelsDown",
                  [](MemoryNode& w, memory::MemoryDesktop&) { return &textField(nest(w, 15)).set(kAXTitleAttribute, "Search"); }},
        ShapeCase{"EmptyNameFindDescription",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // An empty title does not settle the matter: the description still gets the
                      // field found, through "Find".
                      return &textField(nest(w, 7))
                                  .set(kAXTitleAttribute, "")
                                  .set(kAXDescriptionAttribute, "Find the entered text in the current file");
                  }},
        ShapeCase{"WidgetClassName",
                  [](MemoryNode& w, memory::MemoryDesktop&) { return &textField(nest(w, 9)).set(kAXTitleAttribute, "GtkSearchEntry"); }},
        ShapeCase{"MarkedOnlyByItsToolkit",
                  [](MemoryNode& w, memory::MemoryDesktop&) { return &textField(nest(w, 3), kAXSearchFieldSubrole).set(kAXTitleAttribute, ""); }},
        ShapeCase{"WebSearchBox",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // Two grounds at once, the subrole and the placeholder's "filter", must
                      // still give a single hit, although the title holds none of the words.
                      return &textField(nest(w, 9), kAXSearchFieldSubrole)
                                  .set(kAXTitleAttribute, "Notes")
                                  .set(kAXPlaceholderValueAttribute, "Type to filter");
                  }},
        ShapeCase{"PlaceholderOnly",
                  [](MemoryNode& w, memory::MemoryDesktop&) { return &textField(nest(w, 2)).set(kAXPlaceholderValueAttribute, "FIND…"); }},
        ShapeCase{"MultiLineIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // Out by its role, even with a title that would qualify a text field.
                      nest(w, 4).addChild(kAXTextAreaRole).set(kAXTitleAttribute, "Search");
                      return nullptr;
                  }},
        ShapeCase{"PasswordIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // The secure subrole outweighs the matching title.
                      textField(nest(w, 4), kAXSecureTextFieldSubrole).set(kAXTitleAttribute, "Search password");
                      return nullptr;
                  }},
        ShapeCase{"HiddenIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // Being hidden outweighs the toolkit's mark, which is otherwise enough by
                      // itself.
                      textField(nest(w, 4), kAXSearchFieldSubrole).set(kAXHiddenAttribute, true);
                      return nullptr;
                  }},
        ShapeCase{"ShownAgainIs",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      return &textField(nest(w, 4), kAXSearchFieldSubrole).set(kAXHiddenAttribute, false);
                  }},
        ShapeCase{"LabelIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      nest(w, 2).addChild("AXStaticText").set(kAXTitleAttribute, "Search");
                      return nullptr;
                  }},
        ShapeCase{"BeyondTheDepthBoundIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // Forty groups lie beyond the depth bound of the search, while the fifteen
                      // of an earlier case lie within it. The title would qualify the field, so
                      // depth alone keeps it out.
                      textField(nest(w, 40)).set(kAXTitleAttribute, "Search");
                      return nullptr;
                  }},
        ShapeCase{"FilterOfAList",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      return &textField(nest(w, 4)).set(kAXPlaceholderValueAttribute, "Filter torrent names...");
                  }},
        ShapeCase{"UnnamedTextOfAComboBoxLabelledSearchFor",
                  [](MemoryNode& w, memory::MemoryDesktop& desktop) {
                      // The field has neither a name nor a label of its own. The label belongs to
                      // the combo box, its parent, and "Search for:" is taken as the field's.
                      MemoryNode& box = nest(w, 2);
                      MemoryNode& label = box.addChild("AXStaticText").set(kAXTitleAttribute, "Search for:");
                      MemoryNode& combo = box.addChild(kAXComboBoxRole);
                      combo.set(kAXTitleUIElementAttribute, desktop.element(label));
                      return &textField(combo);
                  }},
        ShapeCase{"UnnamedFieldLabelledFind",
                  [](MemoryNode& w, memory::MemoryDesktop& desktop) {
                      MemoryNode& box = nest(w, 2);
                      MemoryNode& label = box.addChild("AXStaticText").set(kAXTitleAttribute, "Find:");
                      return &textField(box).set(kAXTitleUIElementAttribute,
                                                 desktop.element(label));
                  }},
        ShapeCase{"UnnamedFieldLabelledOtherwiseIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop& desktop) {
                      // The panel, one level up, would be enough for a field without name and
                      // label. The field's own label comes first, though, and "Replace with:"
                      // settles it.
                      MemoryNode& panel = nest(w, 1).set(kAXTitleAttribute, "Search");
                      MemoryNode& label = panel.addChild("AXStaticText").set(kAXTitleAttribute, "Replace with:");
                      textField(panel).set(kAXTitleUIElementAttribute, desktop.element(label));
                      return nullptr;
                  }},
        ShapeCase{"UnnamedFieldInAPanelNamedSearch",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // Counted up from the field, the two inner groups are 1 and 2 up and the
                      // panel is 3 up, the last level that still counts.
                      MemoryNode& panel = nest(w, 2).set(kAXTitleAttribute, "Search");
                      return &textField(nest(panel, 2));
                  }},
        ShapeCase{"UnnamedFieldTooFarBelowAPanelNamedSearchIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // One group more than in the case above: the panel is now 4 up, past the
                      // bound of 3.
                      textField(nest(nest(w, 1).set(kAXTitleAttribute, "Search"), 3));
                      return nullptr;
                  }},
        ShapeCase{"NamedOtherwiseInAPanelNamedSearchIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // A title of the field's own that holds none of the words is final; the
                      // matching panel directly above is not consulted.
                      textField(nest(w, 1).set(kAXTitleAttribute, "Find")).set(kAXTitleAttribute, "Replace with");
                      return nullptr;
                  }},
        ShapeCase{"UnnamedFieldInAWindowTitledFindIsNot",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      // Holds "find" twice, in "findings" and in "Find", and is only one level
                      // above the field. A window's title still does not count as a container's,
                      // or unnamed fields would qualify merely because of the window they are in.
                      w.set(kAXTitleAttribute, "findings.txt - Find");
                      textField(w);
                      return nullptr;
                  }},
        ShapeCase{"UnreadableAttributesCountAsAbsent",
                  [](MemoryNode& w, memory::MemoryDesktop&) {
                      MemoryNode& field = textField(nest(w, 3)).set(kAXTitleAttribute, "Search");
                      // A failed read of the hidden attribute must not count as hidden, and a
                      // failed description must not stop the title from deciding.
                      field.failRead(kAXDescriptionAttribute).failRead(kAXHiddenAttribute);
                      return &field;
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

class SearchFieldRuleTest : public testing::DesktopTest {};

// Document order follows the tree, not the depth: the first field lies under six groups and the
// second under one, but the first one's branch was added earlier.
TEST_F(SearchFieldRuleTest, EveryQualifyingFieldInDocumentOrder) {
    auto& app = desktop.launchApplication("org.example.Shapes", "Shapes");
    MemoryNode& window = app.element->addChild(kAXWindowRole);
    MemoryNode& first = textField(nest(window, 6)).set(kAXTitleAttribute, "Search");
    MemoryNode& second = textField(window.addChild(kAXGroupRole)).set(kAXPlaceholderValueAttribute, "Find");
    const auto found = copySearchFieldsInSubtree(desktop.element(window), kWords);
    EXPECT_EQ(desktop.subtreeRequests(), 1) << "the subtree is asked for once";
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], desktop.element(first));
    EXPECT_EQ(found[1], desktop.element(second));
}

// A browser's window: its address bar is named as a search field too, but
// is an address bar; the page's box is marked; the find bar is named.
TEST_F(SearchFieldRuleTest, AnAddressBarIsLeftOutAndTheFindBarStandsBesideThePagesBox) {
    auto& app = desktop.launchApplication("Chromium", "Chromium");
    MemoryNode& window = app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, "Notes - Chromium");
    // Title and placeholder both hold "search", so only the subrole can keep this field out.
    MemoryNode& omnibox = textField(nest(window, 5), kAXAddressFieldSubrole).set(kAXTitleAttribute, "Address and search bar");
    omnibox.set(kAXPlaceholderValueAttribute, "Search or type a URL");
    MemoryNode& box = textField(nest(window, 9), kAXSearchFieldSubrole).set(kAXTitleAttribute, "Search");
    MemoryNode& findBar = textField(nest(window, 3)).set(kAXTitleAttribute, "Find in page");
    EXPECT_EQ(searchFieldMarkOf(desktop.element(omnibox), kWords), SearchFieldMark::none);
    const auto found = copySearchFieldsInSubtree(desktop.element(window), kWords);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], desktop.element(box)) << "document order";
    EXPECT_EQ(found[1], desktop.element(findBar));
}

TEST_F(SearchFieldRuleTest, AnUnreadableSubtreeFindsNothing) {
    auto& app = desktop.launchApplication("org.example.Shapes", "Shapes");
    MemoryNode& window = app.element->addChild(kAXWindowRole);
    // Its subrole alone would get it found, so the empty result below comes from the failed
    // subtree request.
    textField(window, kAXSearchFieldSubrole);
    window.failSubtreeSearch();
    EXPECT_TRUE(copySearchFieldsInSubtree(desktop.element(window), kWords).empty());
}

TEST_F(SearchFieldRuleTest, WordsOfAnotherLanguage) {
    auto& app = desktop.launchApplication("org.example.Shapes", "Shapes");
    MemoryNode& window = app.element->addChild(kAXWindowRole);
    // With case ignored, "DURCHSUCHEN" holds "suche" in the middle of the word, while none of the
    // English words occurs in the text.
    MemoryNode& field = textField(nest(window, 3)).set(kAXPlaceholderValueAttribute, "NOTIZEN DURCHSUCHEN");
    EXPECT_FALSE(isSearchFieldByRule(desktop.element(field), kWords));
    EXPECT_TRUE(isSearchFieldByRule(desktop.element(field), {"search", "find", "suche"}));
}

TEST_F(SearchFieldRuleTest, WordsComeFromTheStringsTableBesideTheEnglishOnes) {
    // The entries are split at commas: blanks around a word go, empty entries go, and "search" is
    // not added again because the English words already have it. "Suchen" keeps its capital, and
    // the English words stay in front.
    desktop.setLocalizedString(kSearchFieldWordsKey, "suche, Suchen ,,finden, search");
    EXPECT_EQ(searchFieldWords(),
              (std::vector<std::string>{"search", "find", "filter", "suche", "Suchen", "finden"}));
    // A lookup of a missing key on macOS commonly gives back the key, which must not end up as a
    // search word.
    desktop.setLocalizedString(kSearchFieldWordsKey, std::nullopt);
    EXPECT_EQ(searchFieldWords(), (std::vector<std::string>{"search", "find", "filter"})) << "not the key itself";
}

struct WordCase {
    const char* text;
    std::vector<std::string> words;
    bool holds;
};

// A word may sit anywhere in the text, as "search" does in "GtkSearchEntry". An empty word has to
// be refused: plain searching finds it in any string, so one stray empty entry would make every
// text match.
TEST(ContainsAnyWordTest, IgnoresCaseAcrossScripts) {
    const std::vector<WordCase> cases{
        {"Search notes", {"search"}, true},
        {"GtkSearchEntry", {"search"}, true},
        {"FIND", {"find"}, true},
        {"Straße suchen", {"STRASSE"}, true},  // full folding: ß is ss
        {"Поиск", {"поиск"}, true},
        {"ПОИСК заметок", {"поиск"}, true},
        {"Name", {"search", "find"}, false},
        {"", {"search"}, false},
        {"anything", {""}, false},
        {"anything", {}, false},
    };
    for (const WordCase& c : cases) EXPECT_EQ(containsAnyWord(c.text, c.words), c.holds) << c.text;
}

}  // namespace
}  // namespace vantorel

namespace vantorel {
namespace {

// build returns a reference, not a pointer as in ShapeCase, since a field that does not qualify is
// asked for its reason too. The reason given here need only occur somewhere in the explanation.
struct ReasonCase {
    const char* name;
    std::function<MemoryNode&(MemoryNode& window, memory::MemoryDesktop& desktop)> build;
    SearchFieldMark mark;
    const char* reason;
};

// The explanation quotes the text as it stands on the element and the word as it stands in the
// list, so a title "Search notes" is said to hold "search" in lower case.
TEST_F(SearchFieldRuleTest, SaysWhichClauseDecided) {
    const std::vector<ReasonCase> cases{
        {"marked", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& { return textField(w, kAXSearchFieldSubrole); },
         SearchFieldMark::marked, "marked as a search field by its toolkit"},
        {"title", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& {
             return textField(w).set(kAXTitleAttribute, "Search notes");
         }, SearchFieldMark::named, "its title \u201CSearch notes\u201D holds \u201Csearch\u201D"},
        {"placeholder", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& {
             return textField(w).set(kAXPlaceholderValueAttribute, "Filter torrent names...");
         }, SearchFieldMark::named, "its placeholder \u201CFilter torrent names...\u201D holds \u201Cfilter\u201D"},
        {"named otherwise", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& {
             // The container one level up is titled "Find", yet the reason has to name the field's
             // own title, as that is what decided.
             return textField(nest(w, 1).set(kAXTitleAttribute, "Find")).set(kAXTitleAttribute, "Replace with");
         }, SearchFieldMark::none, "its title \u201CReplace with\u201D holds none of the words (search, find, filter)"},
        {"label", [](MemoryNode& w, memory::MemoryDesktop& d) -> MemoryNode& {
             MemoryNode& label = w.addChild("AXStaticText").set(kAXTitleAttribute, "Find:");
             return textField(w).set(kAXTitleUIElementAttribute, d.element(label));
         }, SearchFieldMark::named, "its label \u201CFind:\u201D holds \u201Cfind\u201D"},
        {"combo box", [](MemoryNode& w, memory::MemoryDesktop& d) -> MemoryNode& {
             MemoryNode& label = w.addChild("AXStaticText").set(kAXTitleAttribute, "Search for:");
             // The label hangs on the combo box and not on the field, and the reason has to say
             // so, unlike in the plain label case above.
             MemoryNode& combo = w.addChild(kAXComboBoxRole).set(kAXTitleUIElementAttribute, d.element(label));
             return textField(combo);
         }, SearchFieldMark::named, "the label of its combo box \u201CSearch for:\u201D holds \u201Csearch\u201D"},
        {"container", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& {
             // The inner group is 1 up and the titled one 2 up, hence the "2 up" in the reason.
             return textField(nest(nest(w, 1).set(kAXTitleAttribute, "Search"), 1));
         }, SearchFieldMark::named, "the container 2 up, titled \u201CSearch\u201D holds \u201Csearch\u201D"},
        {"nothing around", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& { return textField(nest(w, 1)); },
         SearchFieldMark::none, "no title, description, placeholder or label, and no container up to 3 levels"},
        {"password", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& {
             return textField(w, kAXSecureTextFieldSubrole).set(kAXTitleAttribute, "Search");
         }, SearchFieldMark::none, "a password field"},
        {"hidden", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& {
             return textField(w).set(kAXTitleAttribute, "Search").set(kAXHiddenAttribute, true);
         }, SearchFieldMark::none, "hidden"},
        {"several lines", [](MemoryNode& w, memory::MemoryDesktop&) -> MemoryNode& {
             return w.addChild(kAXTextAreaRole).set(kAXTitleAttribute, "Search");
         }, SearchFieldMark::none, "a text of several lines"},
    };
    auto& app = desktop.launchApplication("org.example.Shapes", "Shapes");
    for (const ReasonCase& c : cases) {
        // A fresh window for each case, so that the titles and labels of one case cannot serve as
        // surroundings for the next.
        MemoryNode& window = app.element->addChild(kAXWindowRole);
        MemoryNode& field = c.build(window, desktop);
        std::string why;
        EXPECT_EQ(searchFieldMarkOf(desktop.element(field), kWords, &why), c.mark) << c.name;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
        // The explanation is optional, and leaving it out must not change the mark.
        EXPECT_EQ(searchFieldMarkOf(desktop.element(field), kWords), c.mark) << c.name << ", asked without why";
    }
}

}  // namespace
}  // namespace vantorel
