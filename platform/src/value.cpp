/*
 * Compares, classifies, packs, unpacks and describes a Value, which holds one of several
 * alternative types. Classification and description visit the alternative held and choose a branch
 * by its type at compile time. The AXValueCreate overloads wrap a geometry, range or error, and
 * the AXValueGetValue overloads take it out again when both the requested kind and the held type
 * match.
 */
#include "platform/value.h"

#include <cmath>
#include <cstdio>

#include "platform/backend/accessibility_service.h"

namespace vantorel {

// Handles sharing one implementation are equal without asking the backend, and so are two null
// handles. The null test then leaves a null and a non-null handle unequal and keeps isSameElement
// from being called through a null.
bool AXUIElement::operator==(const AXUIElement& other) const {
    if (impl_ == other.impl_) return true;
    if (!impl_ || !other.impl_) return false;
    return impl_->isSameElement(*other.impl_);
}

double Number::doubleValue() const {
    return std::visit([](auto v) { return static_cast<double>(v); }, data);
}

// Two integers are compared exactly, because doubles merge neighbours above 2^53: 9007199254740993
// and 9007199254740992 would come out equal. Other pairs are compared as doubles, so true equals 1
// and 1 equals 1.0.
bool Number::operator==(const Number& other) const {
    const auto* a = std::get_if<int64_t>(&data);
    const auto* b = std::get_if<int64_t>(&other.data);
    if (a && b) return *a == *b;
    return doubleValue() == other.doubleValue();
}

bool Value::operator==(const Value& other) const { return data_ == other.data_; }

// Strings, numbers, arrays, elements and opaque values give none, as none of the tests matches
// them.
AXValueType AXValueGetType(const Value& value) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Point>) return AXValueType::cgPoint;
            if constexpr (std::is_same_v<T, Size>) return AXValueType::cgSize;
            if constexpr (std::is_same_v<T, Rect>) return AXValueType::cgRect;
            if constexpr (std::is_same_v<T, Range>) return AXValueType::cfRange;
            if constexpr (std::is_same_v<T, ErrorMarker>) return AXValueType::axError;
            return AXValueType::none;
        },
        value.data());
}

namespace {
// `kind` is the one that belongs to the type of `out`, `wanted` the one the caller asked for. Both
// that pair and the type held must agree: asking for cgSize with a Point to fill fails even if the
// value holds a Point. On failure `out` keeps its old contents.
template <typename T>
bool unpack(const Value& value, AXValueType wanted, AXValueType kind, T& out) {
    if (wanted != kind) return false;
    const T* v = value.get<T>();
    if (!v) return false;
    out = *v;
    return true;
}
}  // namespace

bool AXValueGetValue(const Value& v, AXValueType kind, Point& out) { return unpack(v, kind, AXValueType::cgPoint, out); }
bool AXValueGetValue(const Value& v, AXValueType kind, Size& out) { return unpack(v, kind, AXValueType::cgSize, out); }
bool AXValueGetValue(const Value& v, AXValueType kind, Rect& out) { return unpack(v, kind, AXValueType::cgRect, out); }
bool AXValueGetValue(const Value& v, AXValueType kind, Range& out) { return unpack(v, kind, AXValueType::cfRange, out); }
// An error is stored inside an ErrorMarker, so it is unpacked into a local marker first and copied
// to `out` only on success.
bool AXValueGetValue(const Value& v, AXValueType kind, AXError& out) {
    ErrorMarker marker;
    if (!unpack(v, kind, AXValueType::axError, marker)) return false;
    out = marker.error;
    return true;
}

Value AXValueCreate(const Point& p) { return Value(p); }
Value AXValueCreate(const Size& s) { return Value(s); }
Value AXValueCreate(const Rect& r) { return Value(r); }
Value AXValueCreate(const Range& r) { return Value(r); }
Value AXValueCreate(AXError e) { return Value(ErrorMarker{e}); }

// What the tests don't name falls through to axValue, which covers points, sizes, rects, ranges
// and error markers. A new alternative would be reported as axValue too unless it gets a test of
// its own.
TypeID CFGetTypeID(const Value& value) {
    return std::visit(
        [](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) return TypeID::string;
            if constexpr (std::is_same_v<T, Number>) return TypeID::number;
            if constexpr (std::is_same_v<T, Array>) return TypeID::array;
            if constexpr (std::is_same_v<T, AXUIElement>) return TypeID::element;
            if constexpr (std::is_same_v<T, OpaqueValue>) return TypeID::other;
            return TypeID::axValue;
        },
        value.data());
}

namespace {
// Tries rising precision until the text reads back as the same double: 0.25 fails as "0.2" and
// stops at "0.25". Seventeen digits are enough for every finite double. NaN never equals itself,
// so it runs through all the passes and keeps the last text.
std::string shortestReal(double d) {
    char buf[64];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    return buf;
}

std::string describeWrapped(const char* type, const std::string& body) { return std::string("<") + type + " " + body + ">"; }
}  // namespace

// Arrays are described by recursion, so an array of 1 and "a" gives "(1, a)" and an empty one
// "()". Strings appear as they are, without quotes.
std::string CFCopyDescription(const Value& value) {
    char buf[160];
    return std::visit(
        [&](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, Number>) {
                if (const bool* b = std::get_if<bool>(&v.data)) return *b ? "1" : "0";
                // Integers bypass shortestReal, which would write 100 as "1e+02".
                if (const int64_t* i = std::get_if<int64_t>(&v.data)) return std::to_string(*i);
                return shortestReal(v.doubleValue());
            } else if constexpr (std::is_same_v<T, Array>) {
                std::string s = "(";
                for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + CFCopyDescription(v[i]);
                return s + ")";
            } else if constexpr (std::is_same_v<T, AXUIElement>) {
                // A null element has no implementation to ask, so it gets a fixed text.
                return v ? v.impl()->description() : "<AXUIElement null>";
            } else if constexpr (std::is_same_v<T, Point>) {
                std::snprintf(buf, sizeof buf, "x:%g y:%g", v.x, v.y);
                return describeWrapped("AXValue point", buf);
            } else if constexpr (std::is_same_v<T, Size>) {
                std::snprintf(buf, sizeof buf, "w:%g h:%g", v.width, v.height);
                return describeWrapped("AXValue size", buf);
            } else if constexpr (std::is_same_v<T, Rect>) {
                // %g keeps six significant digits, so four numbers with their labels fit well
                // within buf, but large coordinates are rounded in the text.
                std::snprintf(buf, sizeof buf, "x:%g y:%g w:%g h:%g", v.origin.x, v.origin.y, v.size.width,
                              v.size.height);
                return describeWrapped("AXValue rect", buf);
            } else if constexpr (std::is_same_v<T, Range>) {
                std::snprintf(buf, sizeof buf, "location:%lld length:%lld", static_cast<long long>(v.location),
                              static_cast<long long>(v.length));
                return describeWrapped("AXValue range", buf);
            } else if constexpr (std::is_same_v<T, ErrorMarker>) {
                std::snprintf(buf, sizeof buf, "%d", static_cast<int>(v.error));
                return describeWrapped("AXValue error", buf);
            } else {
                // Any alternative without a branch above lands here and must have a `description`
                // member, or the visit won't compile.
                return v.description;
            }
        },
        value.data());
}

}  // namespace vantorel
