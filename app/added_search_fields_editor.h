// "Add a field…" in the settings window: the fields the user added, listed
// with a way to remove each, and the adding itself. Adding waits up to
// kWaitSeconds for the keyboard to go to a text field in another
// application, counting down in the wait label; the field is then stored as
// an entry of `addedSearchFields` (app/added_search_fields.h). It goes by
// focus changes alone, which every desktop reports. Cancelling, or the time
// running out, adds nothing. The outlets are the interface file's; the
// editor does not own them.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/accessibility.h"
#include "platform/run_loop.h"
#include "platform/window.h"

namespace vantorel {

class AddedSearchFieldsEditor {
public:
    static constexpr int kWaitSeconds = 15;

    // `words`: the words in force (a field they find needs no entry);
    // `serve`: an entry was stored, or a field found otherwise pointed out,
    // for `application`: it is to be served, and the setting applied.
    AddedSearchFieldsEditor(std::function<std::vector<std::string>()> words,
                            std::function<void(const std::string& application)> serve);
    ~AddedSearchFieldsEditor();
    AddedSearchFieldsEditor(const AddedSearchFieldsEditor&) = delete;
    AddedSearchFieldsEditor& operator=(const AddedSearchFieldsEditor&) = delete;

    void setTable(NSTableView* table) { table_ = table; }
    // Shown while waiting: what to do, and the time left.
    void setWaitText(NSTextField* label) { wait_ = label; }
    // What came of the last adding or removing.
    void setMessage(NSTextField* label) { message_ = label; }

    // The stored entries into the table, one row each, those that cannot be
    // used too (so that each can be removed).
    void showRows();
    // Starts waiting for the field (anew, when waiting already).
    void startAdding();
    void cancelAdding();
    bool waiting() const { return countdown_ != 0; }
    // Removes the selected row's entry; false when no row is selected.
    bool removeAddedField();

private:
    struct Listening {
        pid_t pid;
        std::string name;
        AXObserver observer;
        AXUIElement application;
    };
    static void focusCallback(const AXObserver& observer, const AXUIElement& element, const std::string& notification,
                              void* context);
    void focusChanged(const AXUIElement& element);
    void tick();
    void stopWaiting();
    void showWait();
    void tell(const std::string& text);

    std::function<std::vector<std::string>()> words_;
    std::function<void(const std::string&)> serve_;
    NSTableView* table_ = nullptr;
    NSTextField* wait_ = nullptr;
    NSTextField* message_ = nullptr;
    std::vector<Listening> listening_;
    std::vector<Listening> retired_;
    TimerId release_ = 0;
    int secondsLeft_ = 0;
    TimerId countdown_ = 0;
};

}  // namespace vantorel
