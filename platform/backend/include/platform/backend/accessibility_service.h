// The accessibility service a backend provides: elements and observers of
// other applications, behind the counted handles of platform/element.h.
// Results, events, properties, roles, actions, values and bounds are the
// service's own; the facade translates them for the program
// (platform/src/accessibility_terms.cpp).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "platform/element.h"
#include "platform/geometry.h"

namespace vantorel {

// How a request to an element ended; anything but success leaves no output.
enum class AccessResult {
    success,
    failure,
    badArgument,          // the caller's mistake: an empty handle, a wrong kind of value
    invalidElement,       // the element is gone
    cannotComplete,       // its application did not answer, or answered with an error
    propertyUnsupported,  // the element has no such property
    actionUnsupported,
    notImplemented,
    alreadyRegistered,  // an observer's registration made again: its context is updated
    notRegistered,
    noValue,  // the property is there and holds nothing
};

// What is read off an element, or written to it.
enum class Property : uint8_t {
    role,
    subrole,
    roleName,  // the role in the desktop's own words, for people
    title,
    description,
    value,  // its text
    placeholder,
    selectedTextRange,
    position,
    size,
    parent,
    children,
    windows,        // an application's
    focusedWindow,  // an application's active window
    rows,
    label,           // the element that labels it
    focused,         // it has the keyboard focus
    focusedElement,  // an application's element that has the keyboard focus
    hidden,          // not showing on screen
    other,           // one the service has no word for: see PropertyKey::name
};

// A property as asked for: one the service knows, or a name it does not,
// handed on as the caller spelt it (a backend answers such a name as
// unsupported unless it stores properties by name).
struct PropertyKey {
    Property property = Property::other;
    std::string name;  // only for Property::other

    PropertyKey(Property p) : property(p) {}
    explicit PropertyKey(std::string otherName) : name(std::move(otherName)) {}
    bool operator==(const PropertyKey&) const = default;
};

// What an element is.
enum class ElementRole : uint8_t {
    unknown,
    application,
    window,
    toolBar,
    group,
    button,
    checkBox,
    radioButton,
    comboBox,
    staticText,
    textField,  // one line of editable text (or a read-only entry)
    textArea,   // several lines
    menuBar,
    menu,
    menuItem,
    list,
    cell,
    table,
    tree,
    row,
    scrollPane,
    scrollBar,
    slider,
    spinButton,
    progressBar,
    image,
    link,
    tabList,
    splitPane,
    separator,
    webDocument,
    heading,
};

// What kind of it, where that matters.
enum class ElementSubrole : uint8_t {
    searchField,    // a text field its toolkit marks as a search field
    passwordField,
    addressField,   // a browser's address bar: it completes what is typed from a list
    standardWindow,
    dialog,
};

// What an element can be asked to do.
enum class Action : uint8_t {
    raise,  // a window: to the front, with the keyboard
    press,
    confirm,
    cancel,
    showMenu,
    increment,
    decrement,
    pick,
    other,  // one the service has no word for (a toolkit's own): see ActionKey::name
};

struct ActionKey {
    Action action = Action::other;
    std::string name;  // only for Action::other

    ActionKey(Action a) : action(a) {}
    explicit ActionKey(std::string otherName) : name(std::move(otherName)) {}
    bool operator==(const ActionKey&) const = default;
};

// A stretch of text, in UTF-16 code units.
struct TextRange {
    int64_t location = 0, length = 0;
    bool operator==(const TextRange&) const = default;
};
// A value of no use beyond showing it (an address, a date).
struct DescribedValue {
    std::string description;
    bool operator==(const DescribedValue&) const = default;
};
// Stands in a value for a read that could not be made.
struct FailedRead {
    AccessResult result = AccessResult::failure;
    bool operator==(const FailedRead&) const = default;
};

class ElementValue;
using ElementValueList = std::vector<ElementValue>;

// A property's value: plain data; elements inside are counted handles.
class ElementValue {
public:
    using Data = std::variant<std::string, bool, int64_t, double, ElementValueList, ElementHandle, Point, Size, Rect,
                              TextRange, ElementRole, ElementSubrole, DescribedValue, FailedRead>;

    ElementValue() : data_(std::string()) {}
    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Data, T&&> &&
                                                      !std::is_same_v<std::decay_t<T>, ElementValue>>>
    ElementValue(T&& v) : data_(std::forward<T>(v)) {}
    ElementValue(const char* s) : data_(std::string(s)) {}
    ElementValue(bool b) : data_(b) {}
    ElementValue(int v) : data_(int64_t{v}) {}
    ElementValue(int64_t v) : data_(v) {}
    ElementValue(double v) : data_(v) {}

    const Data& data() const { return data_; }
    Data& data() { return data_; }
    template <typename T> bool is() const { return std::holds_alternative<T>(data_); }
    template <typename T> const T* get() const { return std::get_if<T>(&data_); }
    // Same kind and equal; elements are equal when they are the same element.
    bool operator==(const ElementValue& other) const { return data_ == other.data_; }

private:
    Data data_;
};

// A property read among several: its value, or why there is none.
struct PropertyRead {
    AccessResult result = AccessResult::success;
    ElementValue value;
};

// Bounds of a search below an element: levels below it, objects visited.
struct SubtreeLimits {
    int maxDepth = 32;
    int maxObjects = 5000;
};

// One element of another application. The handle owns it; comparing two
// handles compares the elements, not the handles.
class ElementImpl {
public:
    virtual ~ElementImpl() = default;
    virtual bool isSameElement(const ElementImpl& other) const = 0;
    // Which element it is, for people; see describedElement.
    virtual std::string description() const = 0;

    virtual AccessResult copyAttributeValue(const PropertyKey& property, ElementValue& value) = 0;
    virtual AccessResult copyMultipleAttributeValues(const std::vector<PropertyKey>& properties,
                                                     std::vector<PropertyRead>& values) = 0;
    virtual AccessResult setAttributeValue(const PropertyKey& property, const ElementValue& value) = 0;
    virtual AccessResult isAttributeSettable(const PropertyKey& property, bool& settable) = 0;
    virtual AccessResult getAttributeValueCount(const PropertyKey& property, int64_t& count) = 0;
    virtual AccessResult copyAttributeNames(std::vector<PropertyKey>& properties) = 0;
    virtual AccessResult copyActionNames(std::vector<ActionKey>& actions) = 0;
    virtual AccessResult copyActionDescription(const ActionKey& action, std::string& description) = 0;
    virtual AccessResult performAction(const ActionKey& action) = 0;
    virtual AccessResult getPid(pid_t& pid) = 0;
    virtual AccessResult copyElementAtPosition(float x, float y, ElementHandle& hit) = 0;
    virtual AccessResult setMessagingTimeout(float seconds) = 0;
    // Text fields and text areas below the element, in document order. A
    // backend that can answer the search in fewer round trips overrides
    // this; the default walks the tree through copyAttributeValue.
    virtual AccessResult copyTextFieldsInSubtree(const SubtreeLimits& limits, std::vector<ElementHandle>& fields);
};

// An element's description in the program's words, around `what` (its
// process, or its place on the bus).
std::string describedElement(std::string_view what);

// The bounded walk behind the default copyTextFieldsInSubtree: children and
// roles read element by element, level by level.
AccessResult walkTextFieldsInSubtree(ElementImpl& root, const SubtreeLimits& limits,
                                     std::vector<ElementHandle>& fields);

// What an observer's notifications are delivered through; added to the run
// loop in one mode (see ClockService).
class RunLoopSourceImpl {
public:
    virtual ~RunLoopSourceImpl() = default;
};

// What an observer can be told of an element.
enum class ElementEvent {
    valueChanged,   // its text changed
    focusChanged,   // on an application: another of its elements has the keyboard focus
    created,        // on an application: an element appeared or became showing in one of its windows
    destroyed,      // it went away
    windowCreated,  // on an application: a window of its appeared
    titleChanged,   // a window's title changed
};
inline constexpr ElementEvent kElementEvents[] = {ElementEvent::valueChanged,  ElementEvent::focusChanged,
                                                  ElementEvent::created,       ElementEvent::destroyed,
                                                  ElementEvent::windowCreated, ElementEvent::titleChanged};

class ObserverImpl;
// Called on the main thread with each event an observer is told of, one at
// a time; `element` is borrowed for the call.
using ObserverCallback = std::function<void(const ObserverHandle& observer, const ElementHandle& element,
                                            ElementEvent event, void* context)>;

class ObserverImpl {
public:
    virtual ~ObserverImpl() = default;
    virtual AccessResult addNotification(const ElementHandle& element, ElementEvent event, void* context) = 0;
    virtual AccessResult removeNotification(const ElementHandle& element, ElementEvent event) = 0;
    virtual CFRunLoopSource runLoopSource() = 0;
};

class AccessibilityService {
public:
    virtual ~AccessibilityService() = default;
    // Whether assistive technologies may read other applications.
    virtual bool accessEnabled() = 0;
    virtual ElementHandle createApplicationElement(pid_t pid) = 0;
    virtual ElementHandle createSystemWideElement() = 0;
    virtual AccessResult createObserver(pid_t pid, ObserverCallback callback, ObserverHandle& observer) = 0;
};

}  // namespace vantorel
