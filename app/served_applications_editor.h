// The served applications as the settings window edits them: the stored
// list shown row by row, an entry removed, a name added, typed or picked
// from the applications on the accessibility bus now. Entries are kept as
// stored (a dictionary with a window title pattern stays a dictionary); an
// edit is written through, and the caller applies it at once. The outlets
// are the interface file's; the editor does not own them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/user_defaults.h"
#include "platform/window.h"

namespace vantorel {

// One row per stored entry, in the stored order, the ones that serve nothing
// too (so that each can be removed).
std::vector<std::string> servedApplicationRows(const std::optional<PropertyValue>& setting);

class ServedApplicationsEditor {
public:
    void setTable(NSTableView* table) { table_ = table; }
    void setField(NSComboBox* field) { field_ = field; }
    void setMessage(NSTextField* label) { message_ = label; }

    // The stored list into the table.
    void showRows();
    // The names of the applications running now that are not served by
    // name already, into the field's list.
    void showChoices();
    // Adds the field's name (spaces around it dropped) at the end of the
    // list; false, with the reason in the message, when it is empty or served
    // by name already. The field is emptied once it is added.
    bool addServedApplication();
    // Removes the selected row's entry; false when no row is selected.
    bool removeServedApplication();

private:
    void tell(const std::string& text);
    void store(PropertyArray entries);

    NSTableView* table_ = nullptr;
    NSComboBox* field_ = nullptr;
    NSTextField* message_ = nullptr;
};

}  // namespace vantorel
