// Shared test fixtures: a private temporary folder, and the served
// application's window shape on the in-memory desktop.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <vector>
#include <string>

#include "platform/memory/memory_desktop.h"
#include "ui_element/element_lookup.h"

namespace vantorel::testing {

class TempDir {
public:
    TempDir() {
        static std::atomic<int> counter{0};
        path_ = std::filesystem::temp_directory_path() /
                ("vantorel-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// A window with a toolbar, a group in it and a search field in the group:
// the path the watcher follows.
struct ServedWindow {
    memory::MemoryNode* window;
    memory::MemoryNode* toolbar;
    memory::MemoryNode* group;
    memory::MemoryNode* field;
};

inline ServedWindow addServedWindow(memory::MemoryApplication& app, const std::string& title = "Notes") {
    ServedWindow w;
    w.window = &app.element->addChild(kAXWindowRole).set(kAXTitleAttribute, title);
    w.toolbar = &w.window->addChild(kAXToolbarRole);
    w.group = &w.toolbar->addChild(kAXGroupRole);
    w.field = &w.group->addChild(kAXTextFieldRole, kAXSearchFieldSubrole);
    w.field->set(kAXValueAttribute, std::string()).set(kAXSelectedTextRangeAttribute, Range{0, 0});
    w.field->settable(kAXValueAttribute).frame(100, 40, 200, 22);
    return w;
}

// Sets the field's text and selection the way a served application does when
// a search is typed (caret at the end) or committed (all of it selected).
inline void typeInto(memory::MemoryNode& field, const std::string& text, Range selection) {
    field.set(kAXValueAttribute, text).set(kAXSelectedTextRangeAttribute, selection);
}

// The search field of `window` along the watcher's path: its toolbar, then
// the first group holding a field with subrole AXSearchField.
inline std::optional<AXUIElement> searchFieldOfWindow(const AXUIElement& window) {
    auto toolbar = copyElementInChildren(window, kAXRoleAttribute, Value(kAXToolbarRole));
    if (!toolbar) return std::nullopt;
    auto groups = copyElementsInChildren(*toolbar, kAXRoleAttribute, Value(kAXGroupRole));
    for (const auto& group : groups.value_or(std::vector<AXUIElement>{}))
        if (auto field = copyElementInChildren(group, kAXSubroleAttribute, Value(kAXSearchFieldSubrole))) return field;
    return std::nullopt;
}

// The search field of each window of the application `pid`, in window order.
inline std::vector<AXUIElement> searchFieldsOf(pid_t pid) {
    std::vector<AXUIElement> fields;
    auto windows = copyElementsInChildren(AXUIElementCreateApplication(pid), kAXRoleAttribute, Value(kAXWindowRole));
    for (const auto& window : windows.value_or(std::vector<AXUIElement>{}))
        if (auto field = searchFieldOfWindow(window)) fields.push_back(*field);
    return fields;
}

// The test's own desktop, with defaults in a private folder.
class DesktopTest : public ::testing::Test {
protected:
    TempDir dir;
    memory::MemoryDesktop desktop{dir / "defaults.plist"};
};

}  // namespace vantorel::testing
