/*
 * Translates AT-SPI roles, properties and object attributes into the roles, reads and subroles of
 * the accessibility service. Two constant tables are scanned from the top, and nothing here keeps
 * state between calls. The element role that elementRoleFor returns is what subroleFor in the
 * header starts from. That template sends text fields other than passwords through isSearchField
 * and then isAddressField, and everything else to subroleWithoutMarks.
 */
#include "atspi/atspi_mapping.h"

#include <utility>

#include "atspi/toolkit_quirks.h"

namespace vantorel::linux_desktop {

namespace {

// Rows map many to one, so the table can't be read backwards: a frame and a dialog both become
// window, and subroleWithoutMarks needs the AT-SPI role again to tell them apart.
struct RoleRow {
    AtspiRole role;
    ElementRole elementRole;
};

// Text roles are decided by their states, below; everything absent is unknown.
constexpr RoleRow kRoles[] = {
    {ATSPI_ROLE_APPLICATION, ElementRole::application},
    {ATSPI_ROLE_FRAME, ElementRole::window},
    {ATSPI_ROLE_WINDOW, ElementRole::window},
    {ATSPI_ROLE_DIALOG, ElementRole::window},
    {ATSPI_ROLE_ALERT, ElementRole::window},
    {ATSPI_ROLE_FILE_CHOOSER, ElementRole::window},
    {ATSPI_ROLE_TOOL_BAR, ElementRole::toolBar},
    {ATSPI_ROLE_PANEL, ElementRole::group},
    {ATSPI_ROLE_FILLER, ElementRole::group},
    {ATSPI_ROLE_GROUPING, ElementRole::group},
    {ATSPI_ROLE_SECTION, ElementRole::group},
    {ATSPI_ROLE_FORM, ElementRole::group},
    {ATSPI_ROLE_PUSH_BUTTON, ElementRole::button},
    {ATSPI_ROLE_TOGGLE_BUTTON, ElementRole::checkBox},
    {ATSPI_ROLE_CHECK_BOX, ElementRole::checkBox},
    {ATSPI_ROLE_RADIO_BUTTON, ElementRole::radioButton},
    {ATSPI_ROLE_COMBO_BOX, ElementRole::comboBox},
    {ATSPI_ROLE_LABEL, ElementRole::staticText},
    {ATSPI_ROLE_STATIC, ElementRole::staticText},
    {ATSPI_ROLE_MENU_BAR, ElementRole::menuBar},
    {ATSPI_ROLE_MENU, ElementRole::menu},
    {ATSPI_ROLE_POPUP_MENU, ElementRole::menu},
    {ATSPI_ROLE_MENU_ITEM, ElementRole::menuItem},
    {ATSPI_ROLE_CHECK_MENU_ITEM, ElementRole::menuItem},
    {ATSPI_ROLE_RADIO_MENU_ITEM, ElementRole::menuItem},
    {ATSPI_ROLE_LIST, ElementRole::list},
    {ATSPI_ROLE_LIST_BOX, ElementRole::list},
    {ATSPI_ROLE_LIST_ITEM, ElementRole::cell},
    {ATSPI_ROLE_TABLE, ElementRole::table},
    {ATSPI_ROLE_TREE_TABLE, ElementRole::tree},
    {ATSPI_ROLE_TREE, ElementRole::tree},
    {ATSPI_ROLE_TABLE_ROW, ElementRole::row},
    {ATSPI_ROLE_TABLE_CELL, ElementRole::cell},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, ElementRole::cell},
    {ATSPI_ROLE_SCROLL_PANE, ElementRole::scrollPane},
    {ATSPI_ROLE_SCROLL_BAR, ElementRole::scrollBar},
    {ATSPI_ROLE_SLIDER, ElementRole::slider},
    {ATSPI_ROLE_SPIN_BUTTON, ElementRole::spinButton},
    {ATSPI_ROLE_PROGRESS_BAR, ElementRole::progressBar},
    {ATSPI_ROLE_IMAGE, ElementRole::image},
    {ATSPI_ROLE_ICON, ElementRole::image},
    {ATSPI_ROLE_LINK, ElementRole::link},
    {ATSPI_ROLE_PAGE_TAB_LIST, ElementRole::tabList},
    {ATSPI_ROLE_PAGE_TAB, ElementRole::radioButton},
    {ATSPI_ROLE_SPLIT_PANE, ElementRole::splitPane},
    {ATSPI_ROLE_SEPARATOR, ElementRole::separator},
    {ATSPI_ROLE_DOCUMENT_WEB, ElementRole::webDocument},
    {ATSPI_ROLE_DOCUMENT_FRAME, ElementRole::webDocument},
    {ATSPI_ROLE_HEADING, ElementRole::heading},
    {ATSPI_ROLE_STATUS_BAR, ElementRole::group},
};

// The two sides need not share a name: title is read as name, value as text, focusedWindow as
// activeWindow.
struct AttributeRow {
    Property property;
    AttributeRead read;
};

// Every property the backend answers; anything else is unsupported.
constexpr AttributeRow kAttributes[] = {
    {Property::role, AttributeRead::role},
    {Property::subrole, AttributeRead::subrole},
    {Property::title, AttributeRead::name},
    {Property::description, AttributeRead::description},
    {Property::value, AttributeRead::text},
    {Property::selectedTextRange, AttributeRead::selection},
    {Property::position, AttributeRead::position},
    {Property::size, AttributeRead::size},
    {Property::parent, AttributeRead::parent},
    {Property::children, AttributeRead::children},
    {Property::windows, AttributeRead::windows},
    {Property::focusedWindow, AttributeRead::activeWindow},
    {Property::placeholder, AttributeRead::placeholder},
    {Property::focused, AttributeRead::focused},
    {Property::hidden, AttributeRead::hidden},
    {Property::focusedElement, AttributeRead::focusedElement},
    {Property::label, AttributeRead::label},
    {Property::roleName, AttributeRead::roleName},
};

// None of these roles has a row in kRoles, so one dropped from here would come out as unknown.
// atspi_subtree_search.cpp keeps its own list of the same four roles, which has to change along
// with this one.
bool isTextRole(AtspiRole role) {
    return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_EDITBAR;
}

}  // namespace

// The two flags count only for text roles; a push button is a button whatever they say.
ElementRole elementRoleFor(AtspiRole role, bool editable, bool multiLine) {
    if (isTextRole(role)) {
        // Several lines win over everything else, so even read-only text becomes a textArea. With
        // both flags false, ATSPI_ROLE_TEXT gives staticText but ATSPI_ROLE_ENTRY gives textField.
        if (multiLine) return ElementRole::textArea;
        // An entry is a field even while it is read-only; plain text must be editable.
        return editable || role != ATSPI_ROLE_TEXT ? ElementRole::textField : ElementRole::staticText;
    }
    // The first matching row wins, so a second row for the same role would have no effect.
    for (const auto& row : kRoles)
        if (row.role == role) return row.elementRole;
    return ElementRole::unknown;
}

std::optional<AttributeRead> attributeReadFor(const PropertyKey& property) {
    for (const auto& row : kAttributes)
        if (property.property == row.property) return row.read;
    return std::nullopt;
}

// One mark is enough.
bool isSearchField(const SearchFieldMarks& marks) {
    // Looks for a substring because xml-roles can hold several tokens, as in "combobox searchbox".
    if (marks.xmlRoles.find("searchbox") != std::string::npos) return true;
    if (marks.textInputType == "search") return true;
    if (isNamedAsSearchEntry(marks.name)) return true;
    // Whole, case-sensitive matches: "Search mail" does not pass this test.
    return marks.name == "Search" || marks.description == "Search" || marks.placeholder == "Search";
}

// Does not look at the search marks itself: a searchbox with autocomplete "list" is true here too,
// so subroleFor has to ask isSearchField first.
bool isAddressField(const SearchFieldMarks& marks) {
    return marks.autocomplete == "list" || marks.autocomplete == "both";
}

std::optional<ElementSubrole> subroleWithoutMarks(ElementRole elementRole, AtspiRole role) {
    // Goes by the AT-SPI role alone, so a multi-line password text, whose element role is
    // textArea, is still a passwordField.
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return ElementSubrole::passwordField;
    // Every window gets a subrole; a file chooser counts as a standardWindow, like a frame.
    if (elementRole == ElementRole::window)
        return role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT ? ElementSubrole::dialog
                                                                     : ElementSubrole::standardWindow;
    return std::nullopt;
}

}  // namespace vantorel::linux_desktop
