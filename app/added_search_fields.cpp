/*
 * Turns the stored setting into entries and back, and decides whether an accessibility element
 * matches one of them. toSetting and addedSearchFieldFrom are a pair: what the first leaves out,
 * the second reads as unset or empty. shapeOfField climbs from an element to its window and
 * gathers the role path, window kind and names in the same form as an entry.
 * AddedSearchFields::takes then compares that shape with the entries, after a plain name check
 * that needs no accessibility call. A failure along the way gives an empty optional, never a
 * half-read field.
 */
#include "app/added_search_fields.h"

#include <algorithm>

#include "platform/system_log.h"

namespace vantorel {

namespace {

constexpr const char* kApplicationKey = "application";
constexpr const char* kWindowKey = "window";
constexpr const char* kPathKey = "path";
constexpr const char* kTitleKey = "title";
constexpr const char* kDescriptionKey = "description";
constexpr const char* kPlaceholderKey = "placeholder";

// Deep enough for every real application seen; a lineage in a circle ends here.
constexpr int kMaxPathLength = 40;

// Null when the slot is past the end or holds something other than text, so callers keep their
// default for an attribute the element lacks.
const std::string* textAt(const Array& values, size_t index) {
    return index < values.size() ? values[index].get<std::string>() : nullptr;
}

// For display alone: "AXGroup" becomes "Group", and a role without the prefix stays whole. Stored
// and compared paths keep the full role.
std::string shortRole(const std::string& role) { return role.rfind("AX", 0) == 0 ? role.substr(2) : role; }

}  // namespace

PropertyValue toSetting(const AddedSearchField& field) {
    PropertyDictionary entry;
    entry[kApplicationKey] = PropertyValue(field.application);
    // The key is left out for an unset window, which reads back as unset and then matches any
    // window.
    if (field.window) entry[kWindowKey] = PropertyValue(*field.window);
    PropertyArray path;
    for (const std::string& role : field.path) path.emplace_back(role);
    entry[kPathKey] = PropertyValue(std::move(path));
    // Empty names are not stored, and an absent name reads back as empty, so an entry compares
    // equal to itself after a round trip. The editor's check for duplicates rests on that.
    for (auto [key, text] : {std::pair{kTitleKey, &field.title}, std::pair{kDescriptionKey, &field.description},
                             std::pair{kPlaceholderKey, &field.placeholder}})
        if (!text->empty()) entry[key] = PropertyValue(*text);
    return PropertyValue(std::move(entry));
}

std::optional<AddedSearchField> addedSearchFieldFrom(const PropertyValue& value, std::string* problem) {
    // Usable as the result of any return below. The reason is dropped when the caller passes no
    // place for it.
    auto fail = [&](const char* why) {
        if (problem) *problem = why;
        return std::nullopt;
    };
    const auto* dict = std::get_if<PropertyDictionary>(&value.data);
    if (!dict) return fail("it is not a dictionary");
    // Three answers: a pointer to the text, a null pointer when the key is absent, and nullopt
    // when the key holds another type. Callers must test the optional before the pointer inside
    // it.
    auto text = [&](const char* key) -> std::optional<const std::string*> {
        auto it = dict->find(key);
        if (it == dict->end()) return nullptr;
        if (const auto* s = std::get_if<std::string>(&it->second.data)) return s;
        return std::nullopt;  // there, and not a text
    };
    AddedSearchField field;
    const auto application = text(kApplicationKey);
    // The order matters: each test dereferences what the one before it has shown to be there.
    // Wrong type, missing and empty all end in the same message.
    if (!application || !*application || (*application)->empty()) return fail("it names no application");
    field.application = **application;
    const auto window = text(kWindowKey);
    if (!window) return fail("its window is not a text");
    if (*window) field.window = **window;
    auto path = dict->find(kPathKey);
    const auto* roles = path == dict->end() ? nullptr : std::get_if<PropertyArray>(&path->second.data);
    // A missing path, one that is not an array and an empty one are refused alike, because a path
    // holds at least the field's own role.
    if (!roles || roles->empty()) return fail("it has no path of roles");
    for (const PropertyValue& role : *roles) {
        const auto* name = std::get_if<std::string>(&role.data);
        if (!name || name->empty()) return fail("its path holds something that is not a role");
        field.path.push_back(*name);
    }
    for (auto [key, target] : {std::pair{kTitleKey, &field.title}, std::pair{kDescriptionKey, &field.description},
                               std::pair{kPlaceholderKey, &field.placeholder}}) {
        const auto name = text(key);
        if (!name) return fail("one of its names is not a text");
        // An absent name leaves the target empty, the same as a name stored as empty text.
        if (*name) *target = **name;
    }
    return field;
}

// With application "mousepad", window "AXDialog", path AXGroup, AXTextField and title "Find", the
// result is: mousepad: the field at Group › TextField “Find” in a dialog.
std::string describeAddedSearchField(const AddedSearchField& field) {
    std::string path;
    for (const std::string& role : field.path) path += (path.empty() ? "" : " \u203A ") + shortRole(role);
    std::string names;
    for (const std::string* name : {&field.title, &field.description, &field.placeholder})
        if (!name->empty()) names += " \u201C" + *name + "\u201D";
    // Only an unset window and AXDialog have words of their own; whatever other subrole is stored
    // reads as the main window.
    const std::string window = !field.window                   ? "a window"
                               : *field.window == "AXDialog"   ? "a dialog"
                                                               : "its main window";
    return field.application + ": the field at " + path + names + " in " + window;
}

// Works in two stages: the element's own attributes in one request, then one parent at a time up
// to the window. The result's identity has no application, so a caller has to fill it in or
// compare it separately.
std::optional<FieldShape> shapeOfField(const AXUIElement& field) {
    FieldShape shape;
    if (AXUIElementGetPid(field, shape.pid) != AXError::success) return std::nullopt;
    {
        // These are positions in the attribute list requested below. The two must keep the same
        // order, or a value lands in the wrong member.
        enum { role, subrole, title, description, placeholder, hidden };
        Array values;
        if (AXUIElementCopyMultipleAttributeValues(field,
                                                   {kAXRoleAttribute, kAXSubroleAttribute, kAXTitleAttribute,
                                                    kAXDescriptionAttribute, kAXPlaceholderValueAttribute,
                                                    kAXHiddenAttribute},
                                                   0, values) != AXError::success)
            return std::nullopt;
        if (const std::string* s = textAt(values, role)) shape.role = *s;
        if (const std::string* s = textAt(values, subrole)) shape.subrole = *s;
        if (const std::string* s = textAt(values, title)) shape.identity.title = *s;
        if (const std::string* s = textAt(values, description)) shape.identity.description = *s;
        if (const std::string* s = textAt(values, placeholder)) shape.identity.placeholder = *s;
        // Counts as showing unless a nonzero number comes back.
        if (hidden < values.size())
            if (const Number* n = values[hidden].get<Number>()) shape.hidden = n->doubleValue() != 0;
    }
    // Whether it gives its text away: an entry without one (GTK 4.8's in
    // some applications) can neither be read nor written.
    std::vector<std::string> names;
    if (AXUIElementCopyAttributeNames(field, names) == AXError::success)
        shape.hasText = std::find(names.begin(), names.end(), kAXValueAttribute) != names.end();
    // Collected from the field upwards and turned round once the window is found: AXTextField,
    // AXComboBox, AXGroup becomes AXGroup, AXComboBox, AXTextField.
    std::vector<std::string> path{shape.role};
    AXUIElement at = field;
    // A window met at the last level, 39, gives a path of 40 roles, the field's own included. A
    // longer lineage falls out of the loop and yields nothing.
    for (int level = 0; level < kMaxPathLength; ++level) {
        Value parent;
        if (AXUIElementCopyAttributeValue(at, kAXParentAttribute, parent) != AXError::success) return std::nullopt;
        const AXUIElement* up = parent.get<AXUIElement>();
        if (!up || !*up) return std::nullopt;
        enum { role, subrole };
        Array values;
        if (AXUIElementCopyMultipleAttributeValues(*up, {kAXRoleAttribute, kAXSubroleAttribute}, 0, values) !=
            AXError::success)
            return std::nullopt;
        const std::string* upRole = textAt(values, role);
        // Reaching the application means there was no window on the way, and an ancestor without a
        // readable role would leave a gap in the path. Neither can identify the field.
        if (!upRole || *upRole == kAXApplicationRole) return std::nullopt;
        if (*upRole == kAXWindowRole) {
            // A window without a subrole leaves this unset. Stored that way the entry fits any
            // window, while an entry that does name a window kind will not match such a field.
            if (const std::string* kind = textAt(values, subrole); kind && !kind->empty()) shape.identity.window = *kind;
            std::reverse(path.begin(), path.end());
            shape.identity.path = std::move(path);
            return shape;
        }
        path.push_back(*upRole);
        // Takes the element itself, because up points into parent, which ends with this turn of
        // the loop.
        at = AXUIElement(*up);
    }
    return std::nullopt;
}

AddedSearchFields AddedSearchFields::fromSetting(const std::optional<PropertyValue>& setting) {
    AddedSearchFields added;
    if (!setting) return added;
    const auto* entries = std::get_if<PropertyArray>(&setting->data);
    // Told by the caller, who has the store to keep the value in.
    if (!entries) return added;
    // One bad entry does not cost the others. The log counts from one, so the entry at index 0 is
    // reported as entry 1.
    for (size_t i = 0; i < entries->size(); ++i) {
        std::string problem;
        if (std::optional<AddedSearchField> field = addedSearchFieldFrom((*entries)[i], &problem))
            added.fields_.push_back(std::move(*field));
        else
            NSLog("%s: entry %zu ignored: %s", kAddedSearchFieldsKey, i + 1, problem.c_str());
    }
    return added;
}

// Compares names only and asks nothing of the element, so it is the cheap test to make before
// reading a field's lineage.
bool AddedSearchFields::hasFieldsOf(const std::string& application) const {
    return std::any_of(fields_.begin(), fields_.end(),
                       [&](const AddedSearchField& f) { return f.application == application; });
}

bool AddedSearchFields::takes(const std::string& application, const AXUIElement& field) const {
    if (!hasFieldsOf(application)) return false;
    const std::optional<FieldShape> shape = shapeOfField(field);
    // Even an exact match in path and names is turned down for another role, a password field or a
    // hidden field.
    if (!shape || shape->role != kAXTextFieldRole || shape->subrole == kAXSecureTextFieldSubrole || shape->hidden)
        return false;
    return std::any_of(fields_.begin(), fields_.end(), [&](const AddedSearchField& f) {
        const AddedSearchField& is = shape->identity;
        // The application comes from the argument, as the shape's own is empty; comparing whole
        // entries would therefore fail. An unset window in the entry is a wildcard, but an empty
        // name is not: it matches only a field whose name is empty too.
        return f.application == application && (!f.window || f.window == is.window) && f.path == is.path &&
               f.title == is.title && f.description == is.description && f.placeholder == is.placeholder;
    });
}

}  // namespace vantorel
