/*
 * Translates between the names, error codes and Values of the AX interface and the enums and
 * ElementValues used behind it. Most tables are laid out in enum order, so a value finds its name
 * by index and a name's index, cast back, is the enum value. Attribute and action names without a
 * row are kept as text in their key, while unknown roles, subroles and notifications give nothing.
 * valueOf and elementValueOf convert whole values, going through lists recursively and using the
 * same tables.
 */
#include "accessibility_terms.h"

#include <array>
#include <type_traits>
#include <variant>

#include "platform/accessibility.h"

namespace vantorel {

namespace {

// The name is a std::string because notificationNameOf returns a reference to it.
struct EventRow {
    ElementEvent event;
    std::string name;
};

// In the order of ElementEvent, so that an event finds its name by index.
const std::array<EventRow, std::size(kElementEvents)> kEvents = {{
    {ElementEvent::valueChanged, kAXValueChangedNotification},
    {ElementEvent::focusChanged, kAXFocusedUIElementChangedNotification},
    {ElementEvent::created, kAXCreatedNotification},
    {ElementEvent::destroyed, kAXUIElementDestroyedNotification},
    {ElementEvent::windowCreated, kAXWindowCreatedNotification},
    {ElementEvent::titleChanged, kAXTitleChangedNotification},
}};

// Read both ways: axErrorOf indexes by result and so depends on the row order, while
// accessResultOf searches for the error.
struct ResultRow {
    AccessResult result;
    AXError error;
};

// In the order of AccessResult.
constexpr ResultRow kResults[] = {
    {AccessResult::success, AXError::success},
    {AccessResult::failure, AXError::failure},
    {AccessResult::badArgument, AXError::illegalArgument},
    {AccessResult::invalidElement, AXError::invalidUIElement},
    {AccessResult::cannotComplete, AXError::cannotComplete},
    {AccessResult::propertyUnsupported, AXError::attributeUnsupported},
    {AccessResult::actionUnsupported, AXError::actionUnsupported},
    {AccessResult::notImplemented, AXError::notImplemented},
    {AccessResult::alreadyRegistered, AXError::notificationAlreadyRegistered},
    {AccessResult::notRegistered, AXError::notificationNotRegistered},
    {AccessResult::noValue, AXError::noValue},
};

// In the order of Property, up to other.
constexpr std::string_view kProperties[] = {
    kAXRoleAttribute,
    kAXSubroleAttribute,
    kAXRoleDescriptionAttribute,
    kAXTitleAttribute,
    kAXDescriptionAttribute,
    kAXValueAttribute,
    kAXPlaceholderValueAttribute,
    kAXSelectedTextRangeAttribute,
    kAXPositionAttribute,
    kAXSizeAttribute,
    kAXParentAttribute,
    kAXChildrenAttribute,
    kAXWindowsAttribute,
    kAXFocusedWindowAttribute,
    kAXRowsAttribute,
    kAXTitleUIElementAttribute,
    kAXFocusedAttribute,
    kAXFocusedUIElementAttribute,
    kAXHiddenAttribute,
};
// Stops the build when a property is added without a name. It checks the count only: two swapped
// rows would still compile and give wrong names in both directions.
static_assert(std::size(kProperties) == static_cast<size_t>(Property::other));

// In the order of ElementRole.
constexpr std::string_view kRoles[] = {
    "AXUnknown",       kAXApplicationRole, kAXWindowRole,   kAXToolbarRole,  kAXGroupRole,
    "AXButton",        "AXCheckBox",       "AXRadioButton", kAXComboBoxRole, "AXStaticText",
    kAXTextFieldRole,  kAXTextAreaRole,    "AXMenuBar",     "AXMenu",        "AXMenuItem",
    "AXList",          "AXCell",           "AXTable",       "AXOutline",     "AXRow",
    "AXScrollArea",    "AXScrollBar",      "AXSlider",      "AXIncrementor", "AXProgressIndicator",
    "AXImage",         "AXLink",           "AXTabGroup",    "AXSplitGroup",  "AXSplitter",
    "AXWebArea",       "AXHeading",
};
// Measured against the last role, so a role added after heading must take its place in this check.
static_assert(std::size(kRoles) == static_cast<size_t>(ElementRole::heading) + 1);

// In the order of ElementSubrole.
constexpr std::string_view kSubroles[] = {
    kAXSearchFieldSubrole, kAXSecureTextFieldSubrole, kAXAddressFieldSubrole, "AXStandardWindow", "AXDialog",
};
static_assert(std::size(kSubroles) == static_cast<size_t>(ElementSubrole::dialog) + 1);

// In the order of Action, up to other.
constexpr std::string_view kActions[] = {
    kAXRaiseAction, "AXPress", "AXConfirm", "AXCancel", "AXShowMenu", "AXIncrement", "AXDecrement", "AXPick",
};
static_assert(std::size(kActions) == static_cast<size_t>(Action::other));

// A table's names grouped by length, so that a lookup (one per read or
// write the program makes) compares only the few names of the same length.
template <size_t N>
class NamesByLength {
public:
    // A counting sort of the table's indices by name length. Afterwards the names of length l are
    // at order_[start_[l]] up to, but not including, order_[start_[l + 1]]. For names of lengths
    // 6, 9 and 6, order_ becomes 0, 2, 1, with start_[6] at 0, start_[7] at 2 and start_[10] at 3.
    constexpr explicit NamesByLength(const std::string_view (&table)[N]) : table_(table) {
        // Counts go one slot above their length, so that the running sum in the next loop makes
        // start_[l] the number of shorter names, which is where length l begins.
        for (size_t i = 0; i < N; ++i) ++start_[table[i].size() + 1];
        for (size_t l = 1; l < kLongest + 2; ++l) start_[l] += start_[l - 1];
        // The fill positions advance in a copy, because find still needs start_ as it is.
        std::array<size_t, kLongest + 1> next{};
        for (size_t l = 0; l <= kLongest; ++l) next[l] = start_[l];
        for (size_t i = 0; i < N; ++i) order_[next[table[i].size()]++] = i;
    }
    // Returns the index in the original table, not the position in order_; callers cast it
    // straight to the enum.
    std::optional<size_t> find(std::string_view name) const {
        // Protects the read of start_[name.size() + 1]: a length of 32 reaches index 33, the last
        // one, and anything longer would run past it.
        if (name.size() > kLongest) return std::nullopt;
        // When no name has this length, both bounds are equal and the loop doesn't run.
        for (size_t k = start_[name.size()]; k < start_[name.size() + 1]; ++k)
            if (table_[order_[k]] == name) return order_[k];
        return std::nullopt;
    }

private:
    // A longer name in a table stops the build: the tables are constant.
    static constexpr size_t kLongest = 32;
    // Held by reference, so the table has to outlive this object.
    const std::string_view (&table_)[N];
    std::array<size_t, kLongest + 2> start_{};
    std::array<size_t, N> order_{};
};

constexpr NamesByLength kPropertyNames(kProperties);
constexpr NamesByLength kRoleNames(kRoles);
constexpr NamesByLength kSubroleNames(kSubroles);
constexpr NamesByLength kActionNames(kActions);

}  // namespace

std::string describedElement(std::string_view what) { return "<AXUIElement " + std::string(what) + ">"; }

// A result beyond the table is reported as a plain failure instead of being read out of bounds.
AXError axErrorOf(AccessResult result) {
    const auto i = static_cast<size_t>(result);
    return i < std::size(kResults) ? kResults[i].error : AXError::failure;
}

// Errors without a row, such as notificationUnsupported, come back as failure, so a round trip
// through AccessResult can lose the exact code.
AccessResult accessResultOf(AXError error) {
    for (const auto& row : kResults)
        if (row.error == error) return row.result;
    return AccessResult::failure;
}

std::optional<ElementEvent> elementEventNamed(std::string_view notification) {
    for (const auto& row : kEvents)
        if (row.name == notification) return row.event;
    return std::nullopt;
}

// Indexes without a check, so the event must have a row in kEvents. The reference stays valid
// after the call because the table is static.
const std::string& notificationNameOf(ElementEvent event) { return kEvents[static_cast<size_t>(event)].name; }

// An attribute without a row is not refused: its text goes into the key, and the element decides
// how to answer.
PropertyKey propertyKeyNamed(std::string_view attribute) {
    if (const auto i = kPropertyNames.find(attribute)) return static_cast<Property>(*i);
    return PropertyKey(std::string(attribute));
}

// For Property::other the view points into the key and is valid only as long as the key is; other
// views point at constant table text.
std::string_view attributeNameOf(const PropertyKey& key) {
    return key.property == Property::other ? std::string_view(key.name)
                                           : kProperties[static_cast<size_t>(key.property)];
}

// Gives nothing for an unknown role, which lets elementValueOf keep the name as text.
std::optional<ElementRole> elementRoleNamed(std::string_view role) {
    if (const auto i = kRoleNames.find(role)) return static_cast<ElementRole>(*i);
    return std::nullopt;
}
std::string_view roleNameOf(ElementRole role) { return kRoles[static_cast<size_t>(role)]; }

std::optional<ElementSubrole> elementSubroleNamed(std::string_view subrole) {
    if (const auto i = kSubroleNames.find(subrole)) return static_cast<ElementSubrole>(*i);
    return std::nullopt;
}
std::string_view subroleNameOf(ElementSubrole subrole) { return kSubroles[static_cast<size_t>(subrole)]; }

ActionKey actionKeyNamed(std::string_view action) {
    if (const auto i = kActionNames.find(action)) return static_cast<Action>(*i);
    return ActionKey(std::string(action));
}

// As with attributeNameOf, the view for Action::other must not outlive the key.
std::string_view actionNameOf(const ActionKey& key) {
    return key.action == Action::other ? std::string_view(key.name) : kActions[static_cast<size_t>(key.action)];
}

// Takes the value apart, moving its contents out. The types with a branch here have a different
// form on the AX side; the rest are moved over unchanged.
Value valueOf(ElementValue&& value) {
    return std::visit(
        [](auto&& v) -> Value {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, ElementValueList>) {
                Array out;
                out.reserve(v.size());
                for (ElementValue& item : v) out.push_back(valueOf(std::move(item)));
                return out;
            } else if constexpr (std::is_same_v<T, ElementRole>) {
                return std::string(roleNameOf(v));
            } else if constexpr (std::is_same_v<T, ElementSubrole>) {
                return std::string(subroleNameOf(v));
            } else if constexpr (std::is_same_v<T, TextRange>) {
                return Range{v.location, v.length};
            } else if constexpr (std::is_same_v<T, DescribedValue>) {
                return OpaqueValue{std::move(v.description)};
            } else if constexpr (std::is_same_v<T, FailedRead>) {
                // A failed read inside a list stays in its place as a marker, so the items around
                // it keep their positions.
                return ErrorMarker{axErrorOf(v.result)};
            } else {
                return std::move(v);
            }
        },
        std::move(value.data()));
}

// Converts a copy, since the other overload empties what it is given.
Value valueOf(const ElementValue& value) { return valueOf(ElementValue(value)); }

ElementValue elementValueOf(Value&& value, Property property) {
    return std::visit(
        [property](auto&& v) -> ElementValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                // Only text set on the role or subrole property is looked up. There "AXButton" is
                // found at index 5 and becomes the ElementRole with that value; a name without a
                // row falls through and stays text.
                if (property == Property::role)
                    if (const auto role = elementRoleNamed(v)) return *role;
                if (property == Property::subrole)
                    if (const auto subrole = elementSubroleNamed(v)) return *subrole;
                return std::move(v);
            } else if constexpr (std::is_same_v<T, Number>) {
                // A Number wraps several numeric types, so the one it holds is unpacked and stored
                // directly with its type kept.
                return std::visit([](auto n) { return ElementValue(n); }, v.data);
            } else if constexpr (std::is_same_v<T, Array>) {
                ElementValueList out;
                out.reserve(v.size());
                // The given property is not passed on to the items, so they are converted with the
                // declaration's default instead.
                for (Value& item : v) out.push_back(elementValueOf(std::move(item)));
                return out;
            } else if constexpr (std::is_same_v<T, Range>) {
                return TextRange{v.location, v.length};
            } else if constexpr (std::is_same_v<T, OpaqueValue>) {
                return DescribedValue{std::move(v.description)};
            } else if constexpr (std::is_same_v<T, ErrorMarker>) {
                return FailedRead{accessResultOf(v.error)};
            } else {
                return std::move(v);
            }
        },
        std::move(value.data()));
}

// Works on a copy, so the caller's value stays intact at the cost of copying its text and lists.
ElementValue elementValueOf(const Value& value, Property property) { return elementValueOf(Value(value), property); }

}  // namespace vantorel
