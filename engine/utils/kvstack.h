/*
 * Both containers wrap a private deque and differ only in the end they take from: Push appends at
 * the back, Stack removes there and Queue at the front. Taking from or peeking into an empty one
 * throws std::out_of_range, and nothing here locks.
 */
#pragma once
// Stack<T> (last in, first out) and Queue<T> (first in, first out) over std::deque.
#include <deque>
#include <stdexcept>
#include <utility>

namespace Kelvane {

template <class T>
class Stack {
public:
    virtual ~Stack() = default;
    void Push(const T& v) { m_data.push_back(v); }
    void Push(T&& v) { m_data.push_back(std::move(v)); }
    T Pop()
    {
        if (m_data.empty()) throw std::out_of_range("Stack is empty");
        T v = std::move(m_data.back());
        m_data.pop_back();
        return v;
    }
    // The reference survives later pushes, since a deque does not relocate its elements then, but
    // ends once that element is popped or cleared.
    T& Top()
    {
        if (m_data.empty()) throw std::out_of_range("Stack is empty");
        return m_data.back();
    }
    int Count() const { return static_cast<int>(m_data.size()); }
    void Clear() { m_data.clear(); }

private:
    std::deque<T> m_data;
};

template <class T>
class Queue {
public:
    virtual ~Queue() = default;
    void Push(const T& v) { m_data.push_back(v); }
    void Push(T&& v) { m_data.push_back(std::move(v)); }
    T Pop()
    {
        if (m_data.empty()) throw std::out_of_range("Queue is empty");
        T v = std::move(m_data.front());
        m_data.pop_front();
        return v;
    }
    T& Front()
    {
        if (m_data.empty()) throw std::out_of_range("Queue is empty");
        return m_data.front();
    }
    int Count() const { return static_cast<int>(m_data.size()); }
    void Clear() { m_data.clear(); }

private:
    std::deque<T> m_data;
};

} // namespace Kelvane
