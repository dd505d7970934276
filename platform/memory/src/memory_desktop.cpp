/*
 * Simulates a whole desktop in memory: applications, element trees, observers, windows, menus,
 * alerts, keys, mouse events and time. Tests build a tree of nodes under a launched application,
 * and the program reaches those nodes through element handles that translate between service terms
 * and stored attributes. Changes such as focus, title and destruction are posted to matching
 * observers through a queue, which delivers according to the current loop mode. Time passes only
 * in advanceTime. Calls by the program are recorded for reading back, and menus and alerts take
 * their answers from queues filled beforehand. launch() must come before methods that use the
 * delegate.
 */
#include "platform/memory/memory_desktop.h"

#include "accessibility_terms.h"
#include "loop_mode_terms.h"
#include "notification_queue.h"
#include "screen_coordinates.h"

#include <algorithm>

#include "platform/backend/menu_placement.h"
#include "platform/utf16.h"
#include <cstdio>
#include <deque>

namespace vantorel::memory {

// ---------------------------------------------------------------- elements

class MemoryElementImpl : public ElementImpl {
public:
    // An element is a short-lived view of a node: it shares ownership, so a handle kept by the
    // program keeps the node's memory alive even after the node has left the tree. A system-wide
    // element has a node too, but most methods turn it away before looking at that node.
    MemoryElementImpl(MemoryDesktop& desktop, std::shared_ptr<MemoryNode> node, bool systemWide = false)
        : desktop_(desktop), node_(std::move(node)), systemWide_(systemWide) {
        // Counted here and released in the destructor, so liveElements_ tells how many handles the
        // program still holds. The desktop must outlive its elements, because the destructor
        // writes to it.
        ++desktop_.liveElements_;
    }
    ~MemoryElementImpl() override { --desktop_.liveElements_; }

    const std::shared_ptr<MemoryNode>& node() const { return node_; }

    // MemoryDesktop::element makes a new object for each handle, so identity cannot be the address
    // of the element. Two handles are equal when they share the node and the system-wide flag; an
    // element of another implementation fails the cast and is unequal.
    bool isSameElement(const ElementImpl& other) const override {
        const auto* o = dynamic_cast<const MemoryElementImpl*>(&other);
        return o && o->node_ == node_ && o->systemWide_ == systemWide_;
    }

    std::string description() const override {
        return describedElement("pid=" + std::to_string(systemWide_ ? -1 : static_cast<int>(node_->pid())));
    }

    // Nodes keep their attributes in the service's terms and their actions
    // under the names tests give them; actions are translated at this edge.
    AccessResult copyAttributeValue(const PropertyKey& property, ElementValue& value) override {
        // The system-wide element has no attributes of its own; it serves hit testing.
        if (systemWide_) return AccessResult::propertyUnsupported;
        return node_->read(property, value);
    }

    AccessResult copyMultipleAttributeValues(const std::vector<PropertyKey>& properties,
                                             std::vector<PropertyRead>& values) override {
        // Two levels of failure: an injected multipleReadFailure_ fails the whole call and leaves
        // values untouched, while a failing property marks just its own entry. A destroyed node
        // therefore gives success here, with invalidElement in each entry.
        if (systemWide_) return AccessResult::propertyUnsupported;
        if (node_->multipleReadFailure_) return *node_->multipleReadFailure_;
        std::vector<PropertyRead> out(properties.size());
        for (size_t i = 0; i < properties.size(); ++i) {
            out[i].result = node_->read(properties[i], out[i].value);
            // A caller that looks at the value without checking the result must find it empty, not
            // half filled.
            if (out[i].result != AccessResult::success) out[i].value = ElementValue();
        }
        values = std::move(out);
        return AccessResult::success;
    }

    AccessResult setAttributeValue(const PropertyKey& property, const ElementValue& value) override {
        // Attributes are read-only until a test names them with settable(). A refused write leaves
        // no trace in writes_.
        if (systemWide_ || !node_->settable_.contains(property)) return AccessResult::propertyUnsupported;
        // An ignored write still reports success and is still recorded below, but the stored value
        // stays as it was. The program can notice this only by reading the attribute back.
        if (!node_->ignoredWrites_.contains(property)) node_->attributes_[property] = value;
        desktop_.writes_.push_back({node_, std::string(attributeNameOf(property)), valueOf(value)});
        return AccessResult::success;
    }

    AccessResult isAttributeSettable(const PropertyKey& property, bool& settable) override {
        if (systemWide_) return AccessResult::propertyUnsupported;
        // An injected read failure also fails this question, so failRead on an attribute covers
        // both. Without one, an attribute nobody made settable answers success with false, not an
        // error.
        if (auto f = node_->failingReads_.find(property); f != node_->failingReads_.end()) return f->second;
        settable = node_->settable_.contains(property);
        return AccessResult::success;
    }

    AccessResult getAttributeValueCount(const PropertyKey& property, int64_t& count) override {
        ElementValue v;
        // Goes through the ordinary read so that injected failures, destroyed nodes and computed
        // lists behave the same for counting as for reading. A value that is no list gives
        // badArgument, not a count of one.
        const AccessResult e = copyAttributeValue(property, v);
        if (e != AccessResult::success) return e;
        const ElementValueList* a = v.get<ElementValueList>();
        if (!a) return AccessResult::badArgument;
        count = static_cast<int64_t>(a->size());
        return AccessResult::success;
    }

    AccessResult copyAttributeNames(std::vector<PropertyKey>& properties) override {
        if (systemWide_) return AccessResult::propertyUnsupported;
        std::vector<std::string> names;
        for (const auto& [key, v] : node_->attributes_) names.emplace_back(attributeNameOf(key));
        // Children and parent are computed from the tree in MemoryNode::read and are normally not
        // among the stored attributes, so they are added by hand. Other computed answers, such as
        // focused, are not listed unless stored.
        names.push_back(kAXChildrenAttribute);
        names.push_back(kAXParentAttribute);
        // unique drops only neighbouring duplicates, so the names must be sorted first. A
        // duplicate arises when a test has stored one of the two names added above.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<PropertyKey> out;
        out.reserve(names.size());
        for (const std::string& name : names) out.push_back(propertyKeyNamed(name));
        properties = std::move(out);
        return AccessResult::success;
    }

    AccessResult copyActionNames(std::vector<ActionKey>& actions) override {
        if (systemWide_) return AccessResult::actionUnsupported;
        if (node_->actionNamesFailure_) return *node_->actionNamesFailure_;
        actions.clear();
        // Names come out in the order addAction was called.
        for (const auto& [name, d] : node_->actions_) actions.push_back(actionKeyNamed(name));
        return AccessResult::success;
    }

    AccessResult copyActionDescription(const ActionKey& action, std::string& description) override {
        if (systemWide_) return AccessResult::actionUnsupported;
        const std::string_view named = actionNameOf(action);
        for (const auto& [name, d] : node_->actions_)
            if (name == named) {
                description = d;
                return AccessResult::success;
            }
        return AccessResult::actionUnsupported;
    }

    AccessResult performAction(const ActionKey& action) override {
        if (systemWide_) return AccessResult::actionUnsupported;
        const std::string_view named = actionNameOf(action);
        for (const auto& [name, d] : node_->actions_)
            if (name == named) {
                // Performing an action only records its name on the node; no state changes and no
                // notification is posted. A test that needs a consequence has to cause it itself.
                node_->performed_.push_back(name);
                return AccessResult::success;
            }
        return AccessResult::actionUnsupported;
    }

    AccessResult getPid(pid_t& pid) override {
        if (systemWide_) return AccessResult::badArgument;
        if (node_->pidFailure_) return *node_->pidFailure_;
        pid = node_->pid();
        return AccessResult::success;
    }

    AccessResult copyElementAtPosition(float x, float y, ElementHandle& hit) override {
        // On an application or any other node the search covers that node's subtree only; on the
        // system-wide element it covers the applications one after another until one has a hit.
        // With no hit the answer is noValue and the caller's handle is not touched.
        std::shared_ptr<MemoryNode> found;
        if (systemWide_) {
            // Later applications lie on top, as the last one launched would.
            for (auto it = desktop_.applications_.rbegin(); it != desktop_.applications_.rend() && !found; ++it)
                found = desktop_.hitTest((*it)->element, x, y);
        } else {
            found = desktop_.hitTest(node_, x, y);
        }
        if (!found) return AccessResult::noValue;
        hit = desktop_.element(*found);
        return AccessResult::success;
    }

    AccessResult setMessagingTimeout(float seconds) override {
        // The timeout is checked but not kept, since nothing here waits. Zero is accepted.
        return seconds < 0 ? AccessResult::badArgument : AccessResult::success;
    }

    AccessResult copyTextFieldsInSubtree(const SubtreeLimits& limits, std::vector<ElementHandle>& fields) override {
        // Counted before any check, so requests that fail are included.
        ++desktop_.subtreeRequests_;
        if (systemWide_) return AccessResult::propertyUnsupported;
        if (node_->destroyed_) return AccessResult::invalidElement;
        if (node_->subtreeSearchFailure_) return *node_->subtreeSearchFailure_;
        return walkTextFieldsInSubtree(*this, limits, fields);
    }

private:
    MemoryDesktop& desktop_;
    std::shared_ptr<MemoryNode> node_;
    bool systemWide_;
};

MemoryNode& MemoryNode::set(const std::string& attribute, Value value) {
    PropertyKey key = propertyKeyNamed(attribute);
    // Taken out before key is moved into the map on the next line; the conversion of the value
    // depends on which property it is for.
    const Property property = key.property;
    attributes_[std::move(key)] = elementValueOf(std::move(value), property);
    return *this;
}
MemoryNode& MemoryNode::unset(const std::string& attribute) {
    attributes_.erase(propertyKeyNamed(attribute));
    return *this;
}
MemoryNode& MemoryNode::failRead(const std::string& attribute, AXError error) {
    // Failures are stored in the service's terms, so reads can return them as they are. An
    // injected failure wins over a stored value, which stays in place and shows again after
    // restoreReads().
    failingReads_[propertyKeyNamed(attribute)] = accessResultOf(error);
    return *this;
}
MemoryNode& MemoryNode::failMultipleRead(AXError error) {
    multipleReadFailure_ = accessResultOf(error);
    return *this;
}
MemoryNode& MemoryNode::failSubtreeSearch(AXError error) {
    subtreeSearchFailure_ = accessResultOf(error);
    return *this;
}
// Lifts the injected failures, for whole reads as well as for single attributes. It does not undo
// ignoreWrites() or ignoreTyping(), and a destroyed node stays destroyed.
MemoryNode& MemoryNode::restoreReads() {
    failingReads_.clear();
    multipleReadFailure_.reset();
    subtreeSearchFailure_.reset();
    actionNamesFailure_.reset();
    pidFailure_.reset();
    return *this;
}
MemoryNode& MemoryNode::failPid(AXError error) {
    pidFailure_ = accessResultOf(error);
    return *this;
}
MemoryNode& MemoryNode::failActionNames(AXError error) {
    actionNamesFailure_ = accessResultOf(error);
    return *this;
}
MemoryNode& MemoryNode::addAction(const std::string& name, const std::string& description) {
    // Adding a name twice keeps both entries; lookups for the description or for performing stop
    // at the first.
    actions_.emplace_back(name, description);
    return *this;
}
MemoryNode& MemoryNode::ignoreWrites(const std::string& attribute) {
    ignoredWrites_.insert(propertyKeyNamed(attribute));
    return *this;
}

MemoryNode& MemoryNode::ignoreTyping() {
    // Affects postKeyStroke only: strokes are still recorded, but the value of this node does not
    // change.
    ignoresTyping_ = true;
    return *this;
}

MemoryNode& MemoryNode::settable(const std::string& attribute, bool isSettable) {
    if (isSettable)
        settable_.insert(propertyKeyNamed(attribute));
    else
        settable_.erase(propertyKeyNamed(attribute));
    return *this;
}
MemoryNode& MemoryNode::frame(double x, double y, double width, double height) {
    set(kAXPositionAttribute, Point{x, y});
    return set(kAXSizeAttribute, Size{width, height});
}
MemoryNode& MemoryNode::addChild(const std::string& role, const std::string& subrole) {
    // The child gets its parent's process, so a whole tree carries one pid.
    auto child = std::make_shared<MemoryNode>(*desktop_, pid_);
    // The link upwards is weak while children_ owns downwards; two strong links would keep the
    // tree alive for ever. The node must itself be owned by a shared pointer, or the link is empty
    // and the child reads as having no parent.
    child->parent_ = weak_from_this();
    child->set(kAXRoleAttribute, role);
    if (!subrole.empty()) child->set(kAXSubroleAttribute, subrole);
    children_.push_back(child);
    return *child;
}
void MemoryNode::removeChild(MemoryNode& child) {
    // Compares addresses, so a child that is not in the list is simply not found. This may release
    // the last owner of the child; a caller that goes on using it must hold a pointer, as
    // destroy() does.
    std::erase_if(children_, [&](const auto& c) { return c.get() == &child; });
}

std::optional<Value> MemoryNode::attribute(const std::string& name) const {
    // Looks at the stored value alone. Injected failures, destruction and computed answers play no
    // part, unlike in read().
    auto it = attributes_.find(propertyKeyNamed(name));
    if (it == attributes_.end()) return std::nullopt;
    return valueOf(it->second);
}

const ElementValue* MemoryNode::stored(Property property) const {
    // Points into the map, so the result must not be kept across a change to the node's
    // attributes.
    auto it = attributes_.find(property);
    return it == attributes_.end() ? nullptr : &it->second;
}

AccessResult MemoryNode::read(const PropertyKey& property, ElementValue& value) {
    // The order of the answers matters: destruction beats an injected failure, which beats the
    // tree, which beats a stored value, and the defaults come last.
    if (destroyed_) return AccessResult::invalidElement;
    if (!failingReads_.empty())
        if (auto f = failingReads_.find(property); f != failingReads_.end()) return f->second;
    switch (property.property) {
        case Property::children: {
            // Always built from the tree, so an attribute stored under this name has no effect on
            // reads. Each read makes new handles for the same nodes.
            ElementValueList children;
            children.reserve(children_.size());
            for (const auto& c : children_) children.push_back(desktop_->element(*c));
            value = std::move(children);
            return AccessResult::success;
        }
        case Property::parent: {
            auto parent = parent_.lock();
            // Empty for a node at the top of a tree, and also once the parent has been released,
            // because the link does not keep it alive.
            if (!parent) return AccessResult::noValue;
            value = desktop_->element(*parent);
            return AccessResult::success;
        }
        case Property::windows:
            // A stored list wins, which lets a test report windows that differ from the tree.
            // Otherwise only an application element answers, with those direct children whose role
            // is window; deeper windows are not searched for.
            if (!attributes_.contains(property)) {
                const ElementValue* role = stored(Property::role);
                if (!role || *role != ElementValue(ElementRole::application)) return AccessResult::propertyUnsupported;
                ElementValueList windows;
                for (const auto& c : children_)
                    if (const ElementValue* r = c->stored(Property::role); r && *r == ElementValue(ElementRole::window))
                        windows.push_back(desktop_->element(*c));
                value = std::move(windows);
                return AccessResult::success;
            }
            break;
        default:
            break;
    }
    // Reached by properties that are not computed above, and by a windows attribute that a test
    // has stored.
    auto it = attributes_.find(property);
    if (it != attributes_.end()) {
        value = it->second;
        return AccessResult::success;
    }
    // What every element answers unless the test says otherwise.
    switch (property.property) {
        case Property::hidden:
            value = false;
            return AccessResult::success;
        case Property::focused:
            // True for one node per process at most, since the desktop keeps one focused node for
            // each pid. Storing the attribute on a node overrides this answer.
            value = desktop_->focusedNode(pid_) == this;
            return AccessResult::success;
        case Property::focusedElement: {
            const ElementValue* role = stored(Property::role);
            // Only the application element knows its focused element; any other role, or none,
            // gives propertyUnsupported. An application without focus gives noValue instead, so
            // the two cases can be told apart.
            if (!role || *role != ElementValue(ElementRole::application)) return AccessResult::propertyUnsupported;
            MemoryNode* focused = desktop_->focusedNode(pid_);
            if (!focused) return AccessResult::noValue;
            value = desktop_->element(*focused);
            return AccessResult::success;
        }
        default:
            return AccessResult::noValue;
    }
}

// ---------------------------------------------------------------- observers

// A node as registrations name it: the same node while it lives.
struct NodeKey {
    // Weak, so that being observed does not keep a node alive.
    std::weak_ptr<MemoryNode> node;
    bool operator==(const NodeKey& other) const {
        auto n = node.lock();
        // An expired key equals nothing, not even itself or another expired key. A new node that
        // happens to get the old address is therefore not mistaken for the old one.
        return n && n == other.node.lock();
    }
};

// Holds what one observer has registered and for which process. The desktop keeps only weak
// pointers to observers, so the handle given to the program decides how long one lives; postEvent
// reads the public members directly.
class MemoryObserverImpl : public ObserverImpl, public std::enable_shared_from_this<MemoryObserverImpl> {
public:
    MemoryObserverImpl(MemoryDesktop& desktop, pid_t pid, ObserverCallback callback)
        : desktop_(desktop), pid_(pid), callback_(std::move(callback)), source_(std::make_shared<RunLoopSourceImpl>()) {
        ++desktop_.liveObservers_;
    }
    ~MemoryObserverImpl() override { --desktop_.liveObservers_; }

    AccessResult addNotification(const ElementHandle& element, ElementEvent event, void* context) override {
        auto* e = dynamic_cast<MemoryElementImpl*>(element.impl());
        // An observer serves one process. A system-wide element is refused here as well: its node
        // has pid -1, while createObserver accepts only pids above zero.
        if (!e || e->node()->pid() != pid_) return AccessResult::badArgument;
        // The context pointer is kept as given and handed back with each notification.
        return registrations_.add(NodeKey{e->node()}, event, context);
    }

    AccessResult removeNotification(const ElementHandle& element, ElementEvent event) override {
        auto* e = dynamic_cast<MemoryElementImpl*>(element.impl());
        if (!e) return AccessResult::badArgument;
        return registrations_.remove(NodeKey{e->node()}, event);
    }

    CFRunLoopSource runLoopSource() override { return CFRunLoopSource(source_); }

    MemoryDesktop& desktop_;
    pid_t pid_;
    ObserverCallback callback_;
    std::shared_ptr<RunLoopSourceImpl> source_;
    ObserverRegistrations<NodeKey> registrations_;
};

// ---------------------------------------------------------------- windows

// Every window counts while it lives, the settings window too.
class MemoryWindow : public WindowImpl {
public:
    // Shared by windows the program creates and, as a member, by the settings window, so both
    // raise the count and log their ordering the same way.
    explicit MemoryWindow(MemoryDesktop& desktop) : desktop_(desktop) { ++desktop_.liveWindows_; }
    ~MemoryWindow() override { --desktop_.liveWindows_; }
    void orderFront() override {
        desktop_.interfaceCalls_.push_back("orderFront");
        // Nothing here clears the flag: a window that was once shown stays visible until it is
        // destroyed.
        visible_ = true;
    }
    bool isVisible() const override { return visible_; }

private:
    MemoryDesktop& desktop_;
    bool visible_ = false;
};

// The window of the interface file, which the platform makes, not the program.
// Its controls show the settings the program names.
class MemorySettingsWindow : public NSWindow {
public:
    MemorySettingsWindow(MemoryDesktop& desktop, Rect frame)
        : desktop_(desktop),
          window_(desktop),
          frame_(frame),
          number_(desktop.nextWindowNumber_++),
          defaults_(desktop.standardUserDefaults()) {}
    Rect frame() const override { return frame_; }
    int64_t windowNumber() const override { return number_; }
    // Shows the window and brings its controls up to date. Before the first call the window shows
    // no settings at all, even if the store has them.
    void orderFront() override {
        window_.orderFront();
        // The keys the program says its window shows, as the real window's controls name theirs.
        if (keys_.empty() && desktop_.delegate_) keys_ = desktop_.delegate_->settingsWindowKeys();
        for (const std::string& key : keys_) show(key);
        // Built once, as the real window is, and then follows the store.
        if (!observer_) observer_ = defaults_.addChangeObserver([this](const std::string& key) { show(key); });
    }
    bool isVisible() const override { return window_.isVisible(); }
    std::optional<PropertyValue> shows(const std::string& key) const {
        // Answers from the copy the controls last took, not from the store, so a test can tell
        // whether the window really followed a change.
        const auto it = shown_.find(key);
        return it == shown_.end() ? std::nullopt : std::optional<PropertyValue>(it->second);
    }

private:
    void show(const std::string& key) {
        // The store reports changes to any key, so those the window has no control for are passed
        // over here. A key whose value has gone from the store is erased, and shows() then gives
        // nothing.
        for (const std::string& shown : keys_)
            if (key == shown) {
                if (auto value = defaults_.objectForKey(key)) shown_[key] = *value;
                else shown_.erase(key);
            }
    }

    MemoryDesktop& desktop_;
    MemoryWindow window_;
    Rect frame_;
    int64_t number_;
    NSUserDefaults& defaults_;
    std::vector<std::string> keys_;
    std::map<std::string, PropertyValue> shown_;
    // Declared last, so it is released first, while keys_ and shown_, which the callback uses,
    // still exist.
    std::shared_ptr<void> observer_;
};

class MemoryTextField : public NSTextField {
public:
    explicit MemoryTextField(std::string text) : text_(std::move(text)) {}
    void setStringValue(const std::string& text) override { text_ = text; }
    std::string stringValue() const override { return text_; }
    void setTextColor(NSColor color) override { color_ = color; }
    NSColor textColor() const override { return color_; }

private:
    std::string text_;
    NSColor color_ = NSColor::red;
};

// ---------------------------------------------------------------- desktop

MemoryDesktop::MemoryDesktop(std::filesystem::path defaultsFile)
    : defaultsFile_(std::move(defaultsFile)), notifications_(std::make_unique<NotificationQueue>()) {
    // Makes this desktop the one the platform calls go to; the destructor takes it out again. Two
    // desktops at once would replace each other.
    installPlatform(this);
}

MemoryDesktop::~MemoryDesktop() {
    // The delegate goes first because it was given raw pointers to the window and fields below and
    // may use them while it is torn down.
    delegate_.reset();
    settingsWindow_.reset();
    accessLabel_.reset();
    servedTable_.reset();
    servedField_.reset();
    servedMessage_.reset();
    servedStatus_.reset();
    runningTable_.reset();
    addedTable_.reset();
    addFieldWait_.reset();
    addedMessage_.reset();
    keptForSession_.reset();
    // Queued notifications were posted with shared pointers to observers, and an observer lowers a
    // count in the desktop when it dies. The queue is emptied while the desktop still stands.
    notifications_.reset();
    installPlatform(nullptr);
}

MemoryApplication& MemoryDesktop::launchApplication(const std::string& bundleIdentifier, const std::string& name) {
    auto app = std::make_unique<MemoryApplication>();
    // Pids are handed out in sequence and a quit application keeps its entry, so a pid is not used
    // twice on one desktop.
    app->pid = nextPid_++;
    app->bundleIdentifier = bundleIdentifier;
    app->element = std::make_shared<MemoryNode>(*this, app->pid);
    app->element->set(kAXRoleAttribute, kAXApplicationRole).set(kAXTitleAttribute, name);
    applications_.push_back(std::move(app));
    // The application is held by pointer, so the reference stays good when more are launched.
    // Observers hear nothing of the launch until announceLaunch() is called.
    return *applications_.back();
}

NSApplicationDelegate& MemoryDesktop::launch(const NSApplicationDelegateClass& cls) {
    // Class initialisation runs before the delegate exists, so whatever it sets up is there for
    // the constructor.
    if (cls.initialize) cls.initialize();
    delegate_ = cls.create();
    settingsWindow_ = std::make_unique<MemorySettingsWindow>(*this, Rect{{200, 200}, {480, 320}});
    // The label's text and colour in the interface file stand for "off".
    accessLabel_ = std::make_unique<MemoryTextField>("Access for assistive devices is OFF.");
    // The window and the controls are all connected before applicationDidFinishLaunching, which
    // may already write to them. A new control must be handed over before that call too.
    delegate_->setWindow(settingsWindow_.get());
    delegate_->setAxapiMessageTextField(accessLabel_.get());
    servedTable_ = std::make_unique<MemoryTableView>();
    servedField_ = std::make_unique<MemoryComboBox>();
    servedMessage_ = std::make_unique<MemoryTextField>("");
    delegate_->setServedApplicationsTable(servedTable_.get());
    delegate_->setServedApplicationField(servedField_.get());
    delegate_->setServedApplicationsMessage(servedMessage_.get());
    servedStatus_ = std::make_unique<MemoryTextField>("");
    runningTable_ = std::make_unique<MemoryTableView>();
    delegate_->setServedStatusTextField(servedStatus_.get());
    delegate_->setRunningApplicationsTable(runningTable_.get());
    addedTable_ = std::make_unique<MemoryTableView>();
    addFieldWait_ = std::make_unique<MemoryTextField>("");
    addedMessage_ = std::make_unique<MemoryTextField>("");
    delegate_->setAddedSearchFieldsTable(addedTable_.get());
    delegate_->setAddFieldWaitTextField(addFieldWait_.get());
    delegate_->setAddedSearchFieldsMessage(addedMessage_.get());
    desktopSetup_ = std::make_unique<MemoryTextField>("");
    delegate_->setDesktopSetupTextField(desktopSetup_.get());
    delegate_->applicationDidFinishLaunching();
    return *delegate_;
}

std::optional<PropertyValue> MemoryDesktop::settingsWindowShows(const std::string& key) const {
    // Before launch() there is no settings window, the cast gives null and the answer is empty.
    const auto* window = dynamic_cast<const MemorySettingsWindow*>(settingsWindow_.get());
    return window ? window->shows(key) : std::nullopt;
}

bool MemoryDesktop::reopen() { return delegate_->applicationShouldHandleReopen(settingsWindow_->isVisible()); }

void MemoryDesktop::terminate() { delegate_->applicationWillTerminate(); }

void MemoryDesktop::editSetting(const std::string& key, const PropertyValue& value, std::string_view sendsAction) {
    // Stored first, then the action is sent, so the delegate finds the new value when it handles
    // the action. With an empty action only the store changes.
    standardUserDefaults().setObject(value, key);
    if (!sendsAction.empty()) delegate_->performAction(sendsAction);
}

bool MemoryDesktop::settingsFileChanged() { return standardUserDefaults().reloadIfChangedOutside(); }

bool MemoryDesktop::processExists(pid_t pid) {
    for (const auto& app : applications_)
        if (app->pid == pid && app->running) return true;
    return false;
}

FrontResult MemoryDesktop::bringProcessForward(pid_t pid, bool frontWindowOnly) {
    // Any injected error other than noWindowManagerErr is reported as noSuchProcess. On success
    // the request is only recorded: the active application does not change, and the pid is not
    // looked up.
    if (frontFailure_)
        return *frontFailure_ == noWindowManagerErr ? FrontResult::noWindowManager : FrontResult::noSuchProcess;
    frontRequests_.push_back({pid, frontWindowOnly ? kSetFrontProcessFrontWindowOnly : 0});
    return FrontResult::ok;
}

std::optional<ActiveApplication> MemoryDesktop::activeApplication() {
    if (!activePid_) return std::nullopt;
    // The pid alone is enough for an answer; if no launched application has it, the bundle
    // identifier stays empty.
    ActiveApplication active{*activePid_, {}};
    for (const auto& app : applications_)
        if (app->pid == *activePid_) active.bundleIdentifier = app->bundleIdentifier;
    return active;
}

std::string MemoryDesktop::displayNameAtPath(const std::string& path) {
    auto it = displayNames_.find(path);
    // Without a name set by a test, the last part of the path is used with its extension:
    // "/Applications/Example.app" gives "Example.app". A path ending in a slash gives an empty
    // name.
    return it != displayNames_.end() ? it->second : std::filesystem::path(path).filename().string();
}

std::optional<std::string> MemoryDesktop::programIcon(const std::string& path) {
    auto it = icons_.find(path);
    // A path never set and a path set to have no icon give the same answer.
    if (it == icons_.end() || !it->second) return std::nullopt;
    return it->second->name;
}

void MemoryDesktop::announceLaunch(const MemoryApplication& application) {
    announce(ApplicationChange::Kind::launched, application);
}

void MemoryDesktop::quitApplication(MemoryApplication& application) {
    // Cleared before the announcement, so a handler that asks processExists() or
    // runningApplications() already finds the application gone.
    application.running = false;
    announce(ApplicationChange::Kind::terminated, application);
}

void MemoryDesktop::announce(ApplicationChange::Kind kind, const MemoryApplication& application) {
    const ApplicationChange change{kind, application.bundleIdentifier, application.pid};
    // Copied: a handler may subscribe further observers.
    auto observers = applicationObservers_;
    for (auto& handler : observers) handler(change);
}

MemoryNode& MemoryDesktop::applicationNode(pid_t pid) {
    for (auto& app : applications_)
        if (app->pid == pid) return *app->element;
    std::fprintf(stderr, "MemoryDesktop: no application with pid %d\n", static_cast<int>(pid));
    // An unknown pid here is a mistake in the test, so it stops at once instead of handing back a
    // made-up node.
    std::abort();
}

ElementHandle MemoryDesktop::element(MemoryNode& node) {
    return ElementHandle(std::make_shared<MemoryElementImpl>(*this, node.shared_from_this()));
}

void MemoryDesktop::setLocalizedString(const std::string& key, std::optional<std::string> text) {
    strings_[key] = std::move(text);
}

MemoryObserverImpl* MemoryDesktop::findObserver(ObserverImpl* impl) {
    // Turns the general pointer into the desktop's own type by searching the living observers. The
    // result does not own anything and is good only while the caller keeps the observer alive.
    for (auto& w : observers_)
        if (auto o = w.lock(); o && o.get() == impl) return o.get();
    return nullptr;
}

void MemoryDesktop::postNotification(MemoryNode& node, const std::string& notification, MemoryNode* about) {
    // Tests name notifications as the program does; one no observer can register goes nowhere.
    if (const auto event = elementEventNamed(notification)) postEvent(node, *event, about);
}

// Matches registrations on exactly this node; an event does not travel up to the parents. The
// element delivered is "about" when given, otherwise the node itself: focus() posts on the
// application but delivers the node that gained focus.
void MemoryDesktop::postEvent(MemoryNode& node, ElementEvent event, MemoryNode* about) {
    auto subject = (about ? *about : node).shared_from_this();
    std::erase_if(observers_, [](const auto& w) { return w.expired(); });
    for (auto& w : observers_) {
        auto o = w.lock();
        if (o->pid_ != node.pid()) continue;
        for (const auto& r : o->registrations_.all()) {
            if (r.key.node.lock().get() != &node || r.event != event) continue;
            // A burst of appearances is one reason to look again.
            std::optional<std::string> key;
            // The key comes from the node posted on, not from the new element. Ten elements
            // announced in one application thus carry the same key, while events of other kinds
            // carry none.
            if (event == ElementEvent::created) key = std::to_string(reinterpret_cast<uintptr_t>(&node));
            // The handle is made when the function is called, not now, so a queued notification
            // does not raise the count of live elements. The captured subject keeps the node
            // itself alive until then.
            notifications_->post(
                {o, o->callback_, [this, subject] { return element(*subject); }, event, r.context, key});
        }
    }
    deliverPending();
}

MemoryNode* MemoryDesktop::focusedNode(pid_t pid) const {
    auto it = focused_.find(pid);
    if (it == focused_.end()) return nullptr;
    auto node = it->second.lock();
    // A node that was focused and then destroyed counts as no focus, even if someone still holds
    // it.
    return node && !node->destroyed_ ? node.get() : nullptr;
}

void MemoryDesktop::focus(MemoryNode& node) {
    // Set before posting, so a callback that asks for the focused element gets the new one. The
    // node's pid must belong to a launched application, or applicationNode() aborts.
    focused_[node.pid()] = node.weak_from_this();
    lastFocusedPid_ = node.pid();
    postEvent(applicationNode(node.pid()), ElementEvent::focusChanged, &node);
}

void MemoryDesktop::announceCreated(MemoryNode& node) {
    postEvent(applicationNode(node.pid()), ElementEvent::created, &node);
}

void MemoryDesktop::setTitle(MemoryNode& window, const std::string& title) {
    window.set(kAXTitleAttribute, title);
    postEvent(window, ElementEvent::titleChanged);
}

void MemoryDesktop::destroy(MemoryNode& node) {
    // Taking the node from its parent may drop the last owner, and its address is used until the
    // end of this function.
    auto keep = node.shared_from_this();
    // Collects the subtree level by level while the list grows, hence the index instead of an
    // iterator. A window with children A and B, where A has child C, gives window, A, B, C, and
    // the events follow in that order.
    std::vector<MemoryNode*> gone{&node};
    for (size_t i = 0; i < gone.size(); ++i)
        for (const auto& c : gone[i]->children_) gone.push_back(c.get());
    if (auto parent = node.parent_.lock()) parent->removeChild(node);
    // The whole subtree is marked before the first event goes out, so a callback for one node
    // cannot read another that is about to go.
    for (MemoryNode* n : gone) n->destroyed_ = true;
    for (MemoryNode* n : gone) postEvent(*n, ElementEvent::destroyed);
}

KeyListenerId MemoryDesktop::addKeyListener(std::vector<ListenedKey> keys, std::function<void(ListenedKey)> handler) {
    const KeyListenerId id = nextKeyMonitor_++;
    keyMonitors_[id] = {std::move(keys), std::move(handler)};
    return id;
}

// What the tests read back is the event as the program made it.
void MemoryDesktop::postMouseEvent(const MouseEvent& event) {
    CGEvent e;
    const bool right = event.button == MouseEvent::Button::right;
    const bool middle = event.button == MouseEvent::Button::middle;
    switch (event.kind) {
        case MouseEvent::Kind::press:
            e.type = right ? CGEventType::rightMouseDown : middle ? CGEventType::otherMouseDown : CGEventType::leftMouseDown;
            break;
        case MouseEvent::Kind::release:
            e.type = right ? CGEventType::rightMouseUp : middle ? CGEventType::otherMouseUp : CGEventType::leftMouseUp;
            break;
        case MouseEvent::Kind::move:
            // A move has one type whatever the button; the button is still set below, and is left
            // unless right or middle was asked for.
            e.type = CGEventType::mouseMoved;
            break;
    }
    e.button = right ? CGMouseButton::right : middle ? CGMouseButton::center : CGMouseButton::left;
    e.location = event.location;
    e.clickState = event.clickCount;
    if (event.modifiers.shift) e.flags |= kCGEventFlagMaskShift;
    if (event.modifiers.control) e.flags |= kCGEventFlagMaskControl;
    if (event.modifiers.alt) e.flags |= kCGEventFlagMaskAlternate;
    if (event.modifiers.super) e.flags |= kCGEventFlagMaskCommand;
    postedEvents_.push_back(e);
}

void MemoryDesktop::pressKey(NSKey nsKey) {
    // The keypad's key is told apart; every other key passed in counts as enter.
    const ListenedKey key = nsKey == NSKey::keypadEnter ? ListenedKey::keypadEnter : ListenedKey::enter;
    // The ids are gathered first and each is looked up again before its call. A listener removed
    // by an earlier handler is skipped, and one added meanwhile does not hear this key press.
    std::vector<KeyListenerId> listening;
    for (const auto& [id, m] : keyMonitors_)
        if (std::find(m.keys.begin(), m.keys.end(), key) != m.keys.end()) listening.push_back(id);
    // A handler may remove monitors, its own included.
    for (KeyListenerId id : listening)
        if (auto it = keyMonitors_.find(id); it != keyMonitors_.end()) {
            // Called through a copy, because erasing the entry during the call would destroy the
            // function while it runs.
            auto handler = it->second.handler;
            handler(key);
        }
}

void MemoryDesktop::setLoopMode(LoopMode mode) {
    mode_ = mode;
    // A notification held back in the old mode may be due in the new one, so the queue is tried at
    // once.
    deliverPending();
}

CFRunLoopMode MemoryDesktop::runLoopMode() const { return runLoopModeOf(mode_); }
void MemoryDesktop::setRunLoopMode(CFRunLoopMode mode) { setLoopMode(loopModeOf(mode)); }

size_t MemoryDesktop::pendingNotifications() const { return notifications_->pending(); }

// As a run loop does: what arrives during a callback waits for it to return.
void MemoryDesktop::deliverPending() {
    // Passed as a function, not a value, because a callback may change the mode while the queue is
    // being worked through.
    notifications_->deliver([this] { return runLoopModeOf(mode_); });
}

void MemoryDesktop::advanceTime(std::chrono::milliseconds delta) {
    const auto until = now_ + delta;
    for (;;) {
        // Searched afresh on each turn, since an action may add or cancel timers. Timers due at
        // the same moment run in the order they were scheduled, by id.
        auto next = std::min_element(timers_.begin(), timers_.end(), [](const Timer& a, const Timer& b) {
            return a.due != b.due ? a.due < b.due : a.id < b.id;
        });
        if (next == timers_.end() || next->due > until) break;
        // The clock stands at the timer's own due time while its action runs. Advancing by 200 ms
        // with a timer due at 100 whose action schedules another 50 ms later runs the second at
        // 150 in the same call, and the clock ends at 200.
        now_ = next->due;
        auto action = std::move(next->action);
        // Removed before it runs: the action may change timers_, which would leave this iterator
        // invalid.
        timers_.erase(next);
        action();
    }
    now_ = until;
}

ElementHandle MemoryDesktop::createApplicationElement(pid_t pid) {
    for (auto& app : applications_)
        if (app->pid == pid) return element(*app->element);
    // Like the platform: a handle for any pid; reads on it fail.
    auto orphan = std::make_shared<MemoryNode>(*this, pid);
    orphan->failMultipleRead(AXError::invalidUIElement);
    for (const char* a : {kAXRoleAttribute, kAXChildrenAttribute, kAXWindowsAttribute, kAXTitleAttribute})
        orphan->failRead(a, AXError::invalidUIElement);
    return element(*orphan);
}

ElementHandle MemoryDesktop::createSystemWideElement() {
    auto anchor = std::make_shared<MemoryNode>(*this, -1);
    return ElementHandle(std::make_shared<MemoryElementImpl>(*this, anchor, true));
}

void MemoryDesktop::failObserverCreate(std::optional<AXError> error) {
    observerCreateFailure_.reset();
    if (error) observerCreateFailure_ = accessResultOf(*error);
}

AccessResult MemoryDesktop::createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) {
    // An injected failure is checked before the pid. In either failing case the caller's handle is
    // left as it was.
    if (observerCreateFailure_) return *observerCreateFailure_;
    if (pid <= 0) return AccessResult::badArgument;
    auto o = std::make_shared<MemoryObserverImpl>(*this, pid, std::move(callback));
    observers_.push_back(o);
    observer = ObserverHandle(o);
    return AccessResult::success;
}

void MemoryDesktop::addNotificationSource(const std::shared_ptr<RunLoopSourceImpl>& source, LoopMode mode) {
    // Notifications may have been posted before the program added its source, so the queue is
    // tried as soon as the source is there.
    notifications_->addSource(runLoopSourceOf(source), runLoopModeOf(mode));
    deliverPending();
}

TimerId MemoryDesktop::scheduleTimer(std::chrono::milliseconds delay, std::function<void()> action) {
    const TimerId id = nextTimer_++;
    // Even a delay of zero waits for the next advanceTime(); nothing runs from here.
    timers_.push_back({now_ + delay, id, std::move(action)});
    return id;
}

void MemoryDesktop::cancelTimer(TimerId id) {
    // An id that has already fired, or was never handed out, changes nothing.
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

std::optional<std::string> MemoryDesktop::localizedString(const std::string& key,
                                                          const std::optional<std::string>& table) {
    // Only the default table exists here. A key stored without text answers like a missing one,
    // which lets a test take a string away.
    if (table) return std::nullopt;
    auto it = strings_.find(key);
    if (it == strings_.end()) return std::nullopt;
    return it->second;
}

NSUserDefaults& MemoryDesktop::standardUserDefaults() { return NSUserDefaults::standardUserDefaults(); }

std::unique_ptr<WindowImpl> MemoryDesktop::createWindow(const Rect& /*frame*/) {
    return std::make_unique<MemoryWindow>(*this);
}

std::vector<Rect> MemoryDesktop::screens() {
    // Kept as the program sees them; handed out counted from the top.
    std::vector<Rect> frames;
    // There is no first screen to measure from, and front() on an empty list is undefined.
    if (screens_.empty()) return frames;
    // The height of the first screen is the reference for all of them, so the order of screens_
    // matters.
    const double height = screens_.front().size.height;
    for (const Rect& f : screens_) frames.push_back(flipped(f, height));
    return frames;
}

void MemoryDesktop::menuRequested(const RequestedMenu& menu, const std::optional<Rect>& windowFrame) {
    PopUpRecord record;
    record.title = menu.title;
    record.items = menu.items;
    record.eventWindowFrame = windowFrame;
    popUps_.push_back(std::move(record));
    // Tells recordForShown() that the menu about to be shown has its record already. Announcing
    // and showing thus fill one record, not two.
    menuRequested_ = true;
}

void MemoryDesktop::fieldMenuRequested(const RequestedMenu& menu, const FieldMenuPosition& position) {
    PopUpRecord record;
    record.title = menu.title;
    record.items = menu.items;
    record.fieldRequest = position;
    popUps_.push_back(std::move(record));
    menuRequested_ = true;
}

PopUpRecord& MemoryDesktop::recordForShown(const std::string& title) {
    interfaceCalls_.push_back("popUp");
    // A menu shown without an announcement gets a new record with just its title. The flag is
    // cleared either way, so one announcement covers one menu.
    if (!menuRequested_) {
        PopUpRecord record;
        record.title = title;
        popUps_.push_back(std::move(record));
    }
    menuRequested_ = false;
    return popUps_.back();
}

std::optional<size_t> MemoryDesktop::popUpMenu(const std::string& title, const std::vector<std::string>& items,
                                               Point topLeft) {
    // Read first, because recordForShown() clears the flag.
    const bool announced = menuRequested_;
    PopUpRecord& record = recordForShown(title);
    if (!announced)
        for (const auto& item : items) record.items.push_back({item, "", "", nullptr, 0, false});
    record.topLeft = topLeft;
    // Copied: the action may pop up another menu.
    const std::vector<RequestedMenuItem> shown = record.items;

    if (whileMenuIsUp_) whileMenuIsUp_();
    // One answer is used up for each menu shown, even when it matches no item. With an empty queue
    // the menu closes without a choice.
    std::optional<int64_t> answer;
    if (!menuAnswers_.empty()) {
        answer = menuAnswers_.front();
        menuAnswers_.pop_front();
    }
    // The answer is a tag, the result a position: with tags 7, 8, 9 an answer of 8 gives 1. The
    // position must lie within both the recorded items and those actually shown. If a tag occurs
    // twice, the later item is chosen.
    std::optional<size_t> chosen;
    if (answer)
        for (size_t i = 0; i < shown.size() && i < items.size(); ++i)
            if (shown[i].tag == *answer) chosen = i;
    return chosen;
}

MenuMetrics MemoryDesktop::measureMenu(const std::vector<std::string>& items) {
    double width = 0;
    // Seven points for each UTF-16 unit, at most 600 per item, and the widest item decides. For
    // "Open" and "Settings" that is 56, so the menu is 76 wide; with two rows it is 24 + 40 + 2 =
    // 66 high.
    for (const std::string& item : items) width = std::max(width, std::min(600.0, 7.0 * double(utf16Length(item))));
    // An empty menu is still given one row, and a long one stops growing at kRowsShown.
    const double rows = double(std::max<size_t>(1, std::min(items.size(), MenuTracking::kRowsShown)));
    return MenuMetrics{{width + 20, 24 + 20 * rows + 2}, 20};
}

void MemoryDesktop::popUpTrackedMenu(const std::string& title, MenuTracking& tracking, Point topLeft, Size size) {
    recordForShown(title);
    track(popUps_.size() - 1, topLeft, size, tracking);
}

void MemoryDesktop::popUpFieldMenu(const FieldMenuRequest& request, MenuTracking& tracking) {
    recordForShown(request.title).field = request;
    const size_t record = popUps_.size() - 1;
    // Measured once, from the rows present at opening. Typing may filter them later, but size and
    // place stay as they were.
    const std::vector<size_t> rows = tracking.rows();
    std::vector<std::string> titles;
    titles.reserve(rows.size());
    for (size_t row : rows) titles.push_back(tracking.title(row));
    const MenuMetrics metrics = measureMenu(titles);
    // The in-memory desktop has screens, so the field is on one of them.
    const auto* onScreen = std::get_if<FieldOnScreen>(&request.field);
    if (!onScreen) return tracking.dismiss();
    const MenuPlacement placement =
        placeMenu(onScreen->rect, metrics.size, metrics.rowHeight, screenGeometry(screens(), scales_), onScreen->screen);
    track(record, placement.topLeft, placement.size, tracking);
}

// Plays one tracked menu from opening to close: record, callback, typed input, then an answer or
// dismissal. It returns with the menu either closed by its input or sent a click or a dismissal.
void MemoryDesktop::track(size_t recordIndex, Point topLeft, Size size, MenuTracking& tracking) {
    PopUpRecord& record = popUps_[recordIndex];
    record.topLeft = topLeft;
    record.placed = true;
    record.size = size;
    auto snapshot = [&] {
        PopUpRecord::State state{tracking.filter(), {}, tracking.highlightedRow(), tracking.showsNoMatch(),
                                 tracking.matchCount()};
        for (size_t item : tracking.rows()) state.rows.push_back(tracking.title(item));
        // Found again by index each time, because the callback or an input may show another menu
        // and add to popUps_.
        popUps_[recordIndex].states.push_back(std::move(state));
    };
    snapshot();
    if (whileMenuIsUp_) whileMenuIsUp_();
    if (!menuInputs_.empty()) {
        // Each entry of the queue is the whole input for one menu. It is taken out before use, so
        // a menu opened meanwhile gets the next entry.
        const std::vector<MenuInput> inputs = std::move(menuInputs_.front());
        menuInputs_.pop_front();
        for (const MenuInput& input : inputs) {
            if (tracking.closed()) break;
            if (!input.text.empty())
                tracking.type(input.text);
            else
                tracking.press(input.key);
            // One state at opening and one after each input, the closing one included: two inputs
            // that are both handled leave three states.
            snapshot();
        }
    }
    // Closed by its input, the menu takes no answer, and the queued one is left for the next menu.
    if (tracking.closed()) return;
    std::optional<int64_t> answer;
    if (!menuAnswers_.empty()) {
        answer = menuAnswers_.front();
        menuAnswers_.pop_front();
    }
    // The tag names an item among the rows shown.
    if (answer)
        for (size_t row : tracking.rows())
            if (tracking.tag(row) == *answer) return tracking.click(row);
    // Reached with no answer, or with one whose tag is not among the rows left after filtering.
    tracking.dismiss();
}

bool MemoryDesktop::choosePresenceMenuItem(const std::string& title) {
    for (const PresenceMenuItem& item : presenceMenu_)
        if (item.title == title) {
            // Copied: the action may replace the menu.
            const auto action = item.action;
            if (action) action();
            return true;
        }
    return false;
}

std::optional<size_t> MemoryDesktop::runAlert(const std::string& message, const std::string& informative,
                                              const std::vector<std::string>& buttons) {
    interfaceCalls_.push_back("alert");
    alerts_.push_back(AlertRecord{message, informative, buttons});
    std::optional<size_t> answer;
    if (!alertAnswers_.empty()) {
        answer = alertAnswers_.front();
        alertAnswers_.pop_front();
    }
    // An answer must name a button by position: with two buttons, 0 and 1 are valid and 2 becomes
    // no answer. It is used up all the same.
    if (answer && *answer >= buttons.size()) answer.reset();
    return answer;
}

bool MemoryDesktop::postKeyStroke(const KeyStroke& stroke) {
    if (failKeyStrokes_) return false;
    // Recorded before looking for a target, so a stroke without a focused node is still seen and
    // still succeeds.
    keyStrokes_.push_back(stroke);
    // The active application gets the stroke; if none is set, the process that gained focus last
    // does.
    const std::optional<pid_t> pid = activePid_ ? activePid_ : lastFocusedPid_;
    MemoryNode* node = pid ? focusedNode(*pid) : nullptr;
    if (!node || node->ignoresTyping_) return true;
    if (stroke.shortcut && stroke.key == U'a') {
        // Only remembered; the next stroke with text replaces the value instead of adding to it.
        // From "abc", select all and then "x" gives "x", while "x" alone gives "abcx".
        node->allSelectedByKey_ = true;
        return true;
    }
    if (stroke.text.empty()) return true;
    std::string value;
    if (!node->allSelectedByKey_)
        if (auto v = node->attribute(kAXValueAttribute); v && v->is<std::string>()) value = *v->get<std::string>();
    node->allSelectedByKey_ = false;
    // Typing writes the value directly, so it needs no settable attribute and leaves nothing in
    // writes_. An earlier value that is not a string is treated as empty.
    node->attributes_[Property::value] = ElementValue(value + stroke.text);
    return true;
}

std::vector<RunningApplication> MemoryDesktop::runningApplications() {
    std::vector<RunningApplication> out;
    for (const auto& app : applications_) {
        if (!app->running) continue;
        RunningApplication r;
        r.pid = app->pid;
        r.identity = app->bundleIdentifier;
        r.executablePath = app->bundlePath;
        // The name is the current title of the application's node, so a later change of title
        // shows here. Without a string title the name is left as it is by default.
        auto title = app->element->attribute(kAXTitleAttribute);
        if (title && title->is<std::string>()) r.name = *title->get<std::string>();
        out.push_back(std::move(r));
    }
    return out;
}

void MemoryDesktop::addApplicationObserver(std::function<void(const ApplicationChange&)> handler) {
    applicationObservers_.push_back(std::move(handler));
}

std::shared_ptr<MemoryNode> MemoryDesktop::hitTest(const std::shared_ptr<MemoryNode>& node, double x, double y) {
    // The deepest element whose frame holds the point; later children lie on top.
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it)
        if (auto hit = hitTest(*it, x, y)) return hit;
    auto p = node->attribute(kAXPositionAttribute);
    auto s = node->attribute(kAXSizeAttribute);
    if (!p || !s || !p->is<Point>() || !s->is<Size>()) return nullptr;
    const Point& o = *p->get<Point>();
    const Size& z = *s->get<Size>();
    // Left and top edges belong to the element, right and bottom edges do not: a frame at 10 with
    // width 20 is hit from 10 up to but not including 30. Neighbours that touch never both claim a
    // point.
    if (x >= o.x && y >= o.y && x < o.x + z.width && y < o.y + z.height) return node;
    return nullptr;
}

}  // namespace vantorel::memory
