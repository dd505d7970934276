// What a watcher asks of its owner: the application delegate, or a test's
// stand-in. The owner outlives its watchers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/search_field_words.h"

namespace vantorel {

class AddedSearchFields;
class ApplicationWatcher;
class ServedApplications;

class SearchFieldDelegate {
public:
    // The trigger pattern values are matched against; none while the setting
    // holds no text.
    virtual const std::optional<std::string>& triggerPattern() const = 0;
    // A point in accessibility screen coordinates: the field's left edge,
    // 2 points below its bottom edge, and its top edge. `watcher` has just
    // remembered the field in its sfElement: a choice is written there.
    virtual void showHistoryMenuWithX(int32_t x, int32_t y, int32_t searchBoxTop, ApplicationWatcher& watcher) = 0;
    virtual void addHistory(const std::string& text) = 0;
    // Which windows of which applications are served; none: every window of
    // the application a watcher watches.
    virtual const ServedApplications* servedApplications() const { return nullptr; }
    // The words that mark a text field as a search field by its names.
    virtual std::vector<std::string> searchWords() const { return searchFieldWords(); }
    // The fields the user added by hand; none: no such field.
    virtual const AddedSearchFields* addedSearchFields() const { return nullptr; }
    // `watcher` watches other fields now: found, or gone with their window.
    virtual void watchedFieldsChanged(ApplicationWatcher& /*watcher*/) {}
    // Whether a chosen entry is being typed into `field` now: its select-all
    // and the part typed so far are no search of the user's.
    virtual bool typingChoiceInto(const AXUIElement& /*field*/) const { return false; }

protected:
    ~SearchFieldDelegate() = default;
};

}  // namespace vantorel
