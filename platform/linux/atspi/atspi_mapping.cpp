#include "atspi/atspi_mapping.h"

#include <string_view>
#include <utility>

#include "atspi/toolkit_quirks.h"
#include "platform/accessibility.h"

namespace vantorel::linux_desktop {

namespace {

struct RoleRow {
    AtspiRole role;
    const char* axRole;
};

// Text roles are decided by their states, below; everything absent is AXUnknown.
constexpr RoleRow kRoles[] = {
    {ATSPI_ROLE_APPLICATION, "AXApplication"},
    {ATSPI_ROLE_FRAME, "AXWindow"},
    {ATSPI_ROLE_WINDOW, "AXWindow"},
    {ATSPI_ROLE_DIALOG, "AXWindow"},
    {ATSPI_ROLE_ALERT, "AXWindow"},
    {ATSPI_ROLE_FILE_CHOOSER, "AXWindow"},
    {ATSPI_ROLE_TOOL_BAR, "AXToolbar"},
    {ATSPI_ROLE_PANEL, "AXGroup"},
    {ATSPI_ROLE_FILLER, "AXGroup"},
    {ATSPI_ROLE_GROUPING, "AXGroup"},
    {ATSPI_ROLE_SECTION, "AXGroup"},
    {ATSPI_ROLE_FORM, "AXGroup"},
    {ATSPI_ROLE_PUSH_BUTTON, "AXButton"},
    {ATSPI_ROLE_TOGGLE_BUTTON, "AXCheckBox"},
    {ATSPI_ROLE_CHECK_BOX, "AXCheckBox"},
    {ATSPI_ROLE_RADIO_BUTTON, "AXRadioButton"},
    {ATSPI_ROLE_COMBO_BOX, kAXComboBoxRole},
    {ATSPI_ROLE_LABEL, "AXStaticText"},
    {ATSPI_ROLE_STATIC, "AXStaticText"},
    {ATSPI_ROLE_MENU_BAR, "AXMenuBar"},
    {ATSPI_ROLE_MENU, "AXMenu"},
    {ATSPI_ROLE_POPUP_MENU, "AXMenu"},
    {ATSPI_ROLE_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_CHECK_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_RADIO_MENU_ITEM, "AXMenuItem"},
    {ATSPI_ROLE_LIST, "AXList"},
    {ATSPI_ROLE_LIST_BOX, "AXList"},
    {ATSPI_ROLE_LIST_ITEM, "AXCell"},
    {ATSPI_ROLE_TABLE, "AXTable"},
    {ATSPI_ROLE_TREE_TABLE, "AXOutline"},
    {ATSPI_ROLE_TREE, "AXOutline"},
    {ATSPI_ROLE_TABLE_ROW, "AXRow"},
    {ATSPI_ROLE_TABLE_CELL, "AXCell"},
    {ATSPI_ROLE_TABLE_COLUMN_HEADER, "AXCell"},
    {ATSPI_ROLE_SCROLL_PANE, "AXScrollArea"},
    {ATSPI_ROLE_SCROLL_BAR, "AXScrollBar"},
    {ATSPI_ROLE_SLIDER, "AXSlider"},
    {ATSPI_ROLE_SPIN_BUTTON, "AXIncrementor"},
    {ATSPI_ROLE_PROGRESS_BAR, "AXProgressIndicator"},
    {ATSPI_ROLE_IMAGE, "AXImage"},
    {ATSPI_ROLE_ICON, "AXImage"},
    {ATSPI_ROLE_LINK, "AXLink"},
    {ATSPI_ROLE_PAGE_TAB_LIST, "AXTabGroup"},
    {ATSPI_ROLE_PAGE_TAB, "AXRadioButton"},
    {ATSPI_ROLE_SPLIT_PANE, "AXSplitGroup"},
    {ATSPI_ROLE_SEPARATOR, "AXSplitter"},
    {ATSPI_ROLE_DOCUMENT_WEB, "AXWebArea"},
    {ATSPI_ROLE_DOCUMENT_FRAME, "AXWebArea"},
    {ATSPI_ROLE_HEADING, "AXHeading"},
    {ATSPI_ROLE_STATUS_BAR, "AXGroup"},
};

struct AttributeRow {
    const char* attribute;
    AttributeRead read;
};

// Every attribute the backend answers; anything else is unsupported.
constexpr AttributeRow kAttributes[] = {
    {"AXRole", AttributeRead::role},
    {"AXSubrole", AttributeRead::subrole},
    {"AXTitle", AttributeRead::name},
    {"AXDescription", AttributeRead::description},
    {"AXValue", AttributeRead::text},
    {"AXSelectedTextRange", AttributeRead::selection},
    {"AXPosition", AttributeRead::position},
    {"AXSize", AttributeRead::size},
    {"AXParent", AttributeRead::parent},
    {"AXChildren", AttributeRead::children},
    {"AXWindows", AttributeRead::windows},
    {"AXFocusedWindow", AttributeRead::activeWindow},
    {"AXPlaceholderValue", AttributeRead::placeholder},
    {"AXFocused", AttributeRead::focused},
    {"AXHidden", AttributeRead::hidden},
    {"AXFocusedUIElement", AttributeRead::focusedElement},
    {"AXTitleUIElement", AttributeRead::label},
    {"AXRoleDescription", AttributeRead::roleName},
};

bool isTextRole(AtspiRole role) {
    return role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_PASSWORD_TEXT ||
           role == ATSPI_ROLE_EDITBAR;
}

}  // namespace

std::string axRoleFor(AtspiRole role, bool editable, bool multiLine) {
    if (isTextRole(role)) {
        if (multiLine) return "AXTextArea";
        // An entry is a field even while it is read-only; plain text must be editable.
        return editable || role != ATSPI_ROLE_TEXT ? "AXTextField" : "AXStaticText";
    }
    for (const auto& row : kRoles)
        if (row.role == role) return row.axRole;
    return "AXUnknown";
}

std::optional<AttributeRead> attributeReadFor(std::string_view attribute) {
    for (const auto& row : kAttributes)
        if (attribute == row.attribute) return row.read;
    return std::nullopt;
}

bool isSearchField(const SearchFieldMarks& marks) {
    if (marks.xmlRoles.find("searchbox") != std::string::npos) return true;
    if (marks.textInputType == "search") return true;
    if (isNamedAsSearchEntry(marks.name)) return true;
    return marks.name == "Search" || marks.description == "Search" || marks.placeholder == "Search";
}

bool isAddressField(const SearchFieldMarks& marks) {
    return marks.autocomplete == "list" || marks.autocomplete == "both";
}

std::optional<std::string> subroleWithoutMarks(const std::string& axRole, AtspiRole role) {
    if (role == ATSPI_ROLE_PASSWORD_TEXT) return "AXSecureTextField";
    if (axRole == "AXWindow") return role == ATSPI_ROLE_DIALOG || role == ATSPI_ROLE_ALERT ? "AXDialog" : "AXStandardWindow";
    return std::nullopt;
}

}  // namespace vantorel::linux_desktop
