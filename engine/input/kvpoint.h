#pragma once
// Point<T>: a position x, y; Point<int> holds pixel positions.

namespace Kelvane {

template <class T>
struct Point {
    T x = 0;
    T y = 0;

    Point() = default;
    Point(T x_, T y_) : x(x_), y(y_) {}

    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point& o) const { return !(*this == o); }
};

} // namespace Kelvane
