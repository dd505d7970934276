// Attribute values as the accessibility service hands them out: plain data,
// owned by whoever holds the object; elements inside are counted handles.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "platform/element.h"
#include "platform/geometry.h"

namespace vantorel {

// Result codes of the accessibility service; 0 is success, anything else
// leaves no output.
enum class AXError : int32_t {
    success = 0,
    failure = -25200,
    illegalArgument = -25201,
    invalidUIElement = -25202,
    invalidUIElementObserver = -25203,
    cannotComplete = -25204,
    attributeUnsupported = -25205,
    actionUnsupported = -25206,
    notificationUnsupported = -25207,
    notImplemented = -25208,
    notificationAlreadyRegistered = -25209,
    notificationNotRegistered = -25210,
    apiDisabled = -25211,
    noValue = -25212,
};

inline int32_t code(AXError e) { return static_cast<int32_t>(e); }

struct Range {
    int64_t location = 0, length = 0;
    bool operator==(const Range&) const = default;
};
// What a multi-attribute read puts where an attribute could not be delivered.
struct ErrorMarker {
    AXError error = AXError::failure;
    bool operator==(const ErrorMarker&) const = default;
};

// A number; booleans are numbers too, as the service reports them.
struct Number {
    std::variant<bool, int64_t, double> data;
    Number(bool b) : data(b) {}
    Number(int v) : data(int64_t{v}) {}
    Number(int64_t v) : data(v) {}
    Number(double v) : data(v) {}
    double doubleValue() const;
    // Equal when the numeric values are equal, whatever the storage.
    bool operator==(const Number& other) const;
};

// A value the program has no use for beyond printing it (a URL, a date).
struct OpaqueValue {
    std::string description;
    bool operator==(const OpaqueValue&) const = default;
};

class Value;
using Array = std::vector<Value>;

class Value {
public:
    using Data =
        std::variant<std::string, Number, Array, AXUIElement, Point, Size, Rect, Range, ErrorMarker, OpaqueValue>;

    Value() : data_(std::string()) {}
    template <typename T, typename = std::enable_if_t<std::is_constructible_v<Data, T&&> &&
                                                      !std::is_same_v<std::decay_t<T>, Value>>>
    Value(T&& v) : data_(std::forward<T>(v)) {}
    Value(const char* s) : data_(std::string(s)) {}
    Value(bool b) : data_(Number(b)) {}
    Value(int v) : data_(Number(v)) {}
    Value(int64_t v) : data_(Number(v)) {}
    Value(double v) : data_(Number(v)) {}

    const Data& data() const { return data_; }
    Data& data() { return data_; }
    template <typename T> bool is() const { return std::holds_alternative<T>(data_); }
    template <typename T> const T* get() const { return std::get_if<T>(&data_); }

    // The platform's general equality: equal texts, equal numbers, the same
    // element, equal wrapped values, arrays element by element.
    bool operator==(const Value& other) const;

private:
    Data data_;
};

// Kinds of wrapped values; any other value is `none`.
enum class AXValueType : int { none = 0, cgPoint = 1, cgSize = 2, cgRect = 3, cfRange = 4, axError = 5 };

AXValueType AXValueGetType(const Value& value);
bool AXValueGetValue(const Value& value, AXValueType kind, Point& out);
bool AXValueGetValue(const Value& value, AXValueType kind, Size& out);
bool AXValueGetValue(const Value& value, AXValueType kind, Rect& out);
bool AXValueGetValue(const Value& value, AXValueType kind, Range& out);
bool AXValueGetValue(const Value& value, AXValueType kind, AXError& out);
Value AXValueCreate(const Point& p);
Value AXValueCreate(const Size& s);
Value AXValueCreate(const Rect& r);
Value AXValueCreate(const Range& r);
Value AXValueCreate(AXError e);

// Type identities, to tell elements, texts, numbers and arrays apart.
enum class TypeID { string, number, array, element, axValue, other };
TypeID CFGetTypeID(const Value& value);
inline TypeID AXUIElementGetTypeID() { return TypeID::element; }
inline TypeID CFStringGetTypeID() { return TypeID::string; }
inline TypeID CFNumberGetTypeID() { return TypeID::number; }
inline TypeID CFArrayGetTypeID() { return TypeID::array; }

// The platform's standard description of a value: texts as themselves,
// numbers in their shortest decimal form, booleans as 1 or 0.
std::string CFCopyDescription(const Value& value);

}  // namespace vantorel
