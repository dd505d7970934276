// Search fields the user pointed out in the settings window ("Add a
// field…"), for fields no rule can find by their names (an entry with no
// name, description, placeholder or label). The setting `addedSearchFields`
// is a list of dictionaries, one per field:
//   application  the application's accessibility name ("mousepad")
//   window       the window's subrole (AXStandardWindow, AXDialog); absent: any window
//   path         the roles from below the window down to the field itself
//                (["AXGroup", "AXComboBox", "AXTextField"])
//   title, description, placeholder
//                the field's own names, absent when it has none
// A field is taken in every instance of its application when it matches an
// entry in all of these.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/user_defaults.h"

namespace vantorel {

inline constexpr const char* kAddedSearchFieldsKey = "addedSearchFields";

struct AddedSearchField {
    std::string application;
    std::optional<std::string> window;
    std::vector<std::string> path;
    std::string title, description, placeholder;
    bool operator==(const AddedSearchField&) const = default;
};

// The entry as it is stored.
PropertyValue toSetting(const AddedSearchField& field);
// An entry read back; nothing, with the reason in *problem, when it is not one.
std::optional<AddedSearchField> addedSearchFieldFrom(const PropertyValue& entry, std::string* problem);
// How the settings window lists an entry: "mousepad: Group › ComboBox › TextField".
std::string describeAddedSearchField(const AddedSearchField& field);

// What a field is, read off the element, for adding it or matching it.
struct FieldShape {
    pid_t pid = -1;
    AddedSearchField identity;  // application left empty: matched by the caller
    std::string role, subrole;
    bool hidden = false;
    bool hasText = false;  // it offers its text to accessibility (AXValue)
};
// Nothing when the field's lineage cannot be read up to a window.
std::optional<FieldShape> shapeOfField(const AXUIElement& field);

class AddedSearchFields {
public:
    AddedSearchFields() = default;
    // Entries that are not one are skipped with one log line each; a value
    // that is not a list adds nothing (the caller reports it).
    static AddedSearchFields fromSetting(const std::optional<PropertyValue>& setting);

    const std::vector<AddedSearchField>& fields() const { return fields_; }
    bool hasFieldsOf(const std::string& application) const;
    // Whether `field`, of `application`, is one of the entries: a single-line
    // text field, showing, that matches one in window, path and names.
    bool takes(const std::string& application, const AXUIElement& field) const;
    bool operator==(const AddedSearchFields&) const = default;

private:
    std::vector<AddedSearchField> fields_;
};

}  // namespace vantorel
