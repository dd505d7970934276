// The served applications as the settings window edits them: the stored
// list shown row by row, an entry removed, a name added, typed or picked
// from the applications on the accessibility bus now. Entries are kept as
// stored (a dictionary with a window title pattern stays a dictionary); an
// edit is written through, and the caller applies it at once. Each row says
// how its application is doing (running and watched, running without a
// search field found, not running), and a status line counts what is served
// now; while nothing served runs, the applications running now are offered
// for one click. The outlets are the interface file's; the editor does not
// own them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/user_defaults.h"
#include "platform/window.h"

namespace vantorel {

// One attached instance of a served application, as its watcher knows it.
struct ServedAttachment {
    std::string name;
    bool fieldFound = false;  // it watches at least one search field
};

// What the row of `name` says under it, for `running` instances of which
// these are attached; `accessOn`: the accessibility bus can be seen at all.
// A long state is in lines of its own.
std::string servedApplicationState(const std::string& name, size_t running,
                                   const std::vector<ServedAttachment>& attached, bool accessOn);
// The status line: how many served applications are watched now, and with a
// search field or not. `served`: how many entries can serve something;
// `offered`: how many running applications the window offers to serve.
std::string servedStatusLine(const std::vector<ServedAttachment>& attached, size_t served, size_t offered,
                             bool accessOn);

// One row per stored entry, in the stored order, the ones that serve nothing
// too (so that each can be removed).
std::vector<std::string> servedApplicationRows(const std::optional<PropertyValue>& setting);

class ServedApplicationsEditor {
public:
    void setTable(NSTableView* table) { table_ = table; }
    void setField(NSComboBox* field) { field_ = field; }
    void setMessage(NSTextField* label) { message_ = label; }
    void setStatus(NSTextField* label) { status_ = label; }
    void setRunningTable(NSTableView* table) { running_ = table; }

    // The stored list into the table, each row with its state; the status
    // line; and the one-click offer while no served application runs.
    // `attached`: every attached instance now.
    void showRows(const std::vector<ServedAttachment>& attached, bool accessOn);
    // The names of the applications running now that are not served by
    // name already, into the field's list (and the offer, while shown).
    void showChoices();
    // Adds the field's name (spaces around it dropped) at the end of the
    // list; false, with the reason in the message, when it is empty or served
    // by name already. The field is emptied once it is added.
    bool addServedApplication();
    // Removes the selected row's entry; false when no row is selected.
    bool removeServedApplication();
    // Serves the running application selected in the offer, at the end of
    // the list; false when none is selected or it is served already.
    bool serveRunningApplication();
    // Serves `name` at the end of the list; false, with the reason in the
    // message, when it cannot be stored or is served by name already.
    bool append(const std::string& name);

private:
    void tell(const std::string& text);
    void store(PropertyArray entries);
    void showOffer();
    // The applications running now: how many of each name, and those not
    // served by name.
    void takeRunning();

    NSTableView* table_ = nullptr;
    NSComboBox* field_ = nullptr;
    NSTextField* message_ = nullptr;
    NSTextField* status_ = nullptr;
    NSTableView* running_ = nullptr;
    // As last shown, for the edits that show the rows again.
    std::vector<ServedAttachment> attached_;
    bool accessOn_ = true;
    std::map<std::string, size_t> runningCounts_;
    std::vector<std::string> choices_;  // not served by name, running now
};

}  // namespace vantorel
