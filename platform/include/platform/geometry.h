// Points, sizes and rectangles: plain data that the program, the facade and
// the backends all speak (screen coordinates, origin top left, unless a
// caller says otherwise).
#pragma once

namespace vantorel {

struct Point {
    double x = 0, y = 0;
    bool operator==(const Point&) const = default;
};
struct Size {
    double width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
struct Rect {
    Point origin;
    Size size;
    bool operator==(const Rect&) const = default;
};

}  // namespace vantorel
