/*
 * Keeps text in a single std::basic_string member and adds null-tolerant C-string handling, prefix
 * tests, replacing, splitting and printf-style formatting. The template holds the operations that
 * work for any character type. The char class derived from it wraps those that return strings, so
 * that results keep the derived type, and adds formatting and construction from raw bytes.
 * Formatting makes two passes over the same arguments, one to measure and one to write. The hash
 * at the end works on the text, which lets the char class be a key in unordered containers.
 */
#pragma once
// IString: the engine's string, a thin value class over the standard string.
// All of it is header code so that the engine and the game behave identically.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "utils/kvassert.h"

namespace Kelvane {

template <class Char, class StdString, class Iterator = typename StdString::iterator>
class BasicIString {
public:
    using CharType = Char;
    using StringType = StdString;

    BasicIString() = default;
    // A null pointer becomes the empty string; handing it to the standard string's constructor
    // would be undefined behaviour.
    BasicIString(const Char* text) : m_str(text ? StdString(text) : StdString()) {}
    BasicIString(const StdString& s) : m_str(s) {}
    BasicIString(StdString&& s) noexcept : m_str(std::move(s)) { s.clear(); }
    BasicIString(const BasicIString& other) = default;
    // A moved-from standard string is valid but its content is unspecified, so the clear
    // guarantees that the source ends up empty.
    BasicIString(BasicIString&& other) noexcept : m_str(std::move(other.m_str)) { other.m_str.clear(); }
    virtual ~BasicIString() = default;

    BasicIString& operator=(const BasicIString& other)
    {
        if (this != &other) m_str = other.m_str;
        return *this;
    }
    BasicIString& operator=(BasicIString&& other) noexcept
    {
        // Without this test a self-move would reach the clear below and lose the text.
        if (this != &other) {
            m_str = std::move(other.m_str);
            other.m_str.clear();
        }
        return *this;
    }
    BasicIString& operator=(const Char* text)
    {
        if (text) m_str = text; else m_str.clear();
        return *this;
    }

    const Char* c_str() const { return m_str.c_str(); }
    const StdString& Str() const { return m_str; }
    // Gives out m_str itself: edits through the reference change this object and can invalidate
    // pointers taken earlier from c_str().
    StdString& Str() { return m_str; }
    size_t Length() const { return m_str.size(); }
    bool Empty() const { return m_str.empty(); }

    BasicIString operator+(const Char* text) const
    {
        BasicIString r(*this);
        if (text) r.m_str += text;
        return r;
    }
    BasicIString operator+(const BasicIString& other) const
    {
        BasicIString r(*this);
        r.m_str += other.m_str;
        return r;
    }
    BasicIString& operator+=(const BasicIString& other)
    {
        m_str += other.m_str;
        return *this;
    }

    bool StartsWith(const Char* prefix) const
    {
        // A null prefix counts as the empty one, which every string starts with.
        if (!prefix) return true;
        const StdString p(prefix);
        return m_str.size() >= p.size() && m_str.compare(0, p.size(), p) == 0;
    }

    // A start beyond the length raises std::out_of_range; the count is clamped.
    BasicIString Substring(unsigned start, unsigned count) const { return BasicIString(m_str.substr(start, count)); }
    // A start equal to the length is still valid: for "abc", 3 gives the empty string and 4 throws
    // std::out_of_range.
    BasicIString Substring(unsigned start) const { return BasicIString(m_str.substr(start)); }

    // Replaces occurrences of the pattern, rescanning from the start after each one, until none
    // is left. An empty pattern, or a replacement that contains the pattern, would never end:
    // both are refused with std::invalid_argument.
    BasicIString Replace(const Char* pattern, const Char* replacement) const
    {
        const StdString pat = pattern ? StdString(pattern) : StdString();
        const StdString rep = replacement ? StdString(replacement) : StdString();
        if (pat.empty()) throw std::invalid_argument("IString::Replace: empty pattern");
        if (rep.find(pat) != StdString::npos)
            throw std::invalid_argument("IString::Replace: replacement contains the pattern");
        StdString copy = m_str;
        // Because each search begins again at the front, text joined by an earlier replacement is
        // matched too: "aabb" with "ab" replaced by nothing becomes "ab" and then the empty
        // string. The size test ends the loop once the pattern can no longer fit.
        while (copy.size() >= pat.size()) {
            const size_t at = copy.find(pat);
            if (at == StdString::npos) break;
            copy.replace(at, pat.size(), rep);
        }
        return BasicIString(std::move(copy));
    }

    // Splits at any of the delimiter characters; a delimiter at the very end adds no empty piece.
    std::vector<BasicIString> Split(const Char* delimiters) const
    {
        std::vector<BasicIString> pieces;
        if (m_str.empty()) return pieces;
        const StdString delims = delimiters ? StdString(delimiters) : StdString();
        size_t start = 0;
        // With null or empty delimiters nothing is found, so the whole text comes back as one
        // piece.
        size_t p = m_str.find_first_of(delims, 0);
        while (p != StdString::npos && !delims.empty()) {
            // Neighbouring delimiters give an empty piece between them: "a,,b" split at "," yields
            // "a", "" and "b".
            pieces.emplace_back(m_str.substr(start, p - start));
            start = p + delims.size();
            if (start >= m_str.size()) break;
            p = m_str.find_first_of(delims, start);
        }
        if (start < m_str.size()) pieces.emplace_back(m_str.substr(start));
        return pieces;
    }

    bool operator==(const BasicIString& o) const { return m_str == o.m_str; }
    bool operator!=(const BasicIString& o) const { return m_str != o.m_str; }
    bool operator<(const BasicIString& o) const { return m_str < o.m_str; }
    // Null compares equal to the empty string, in line with what the constructor makes of it.
    bool operator==(const Char* o) const { return o ? m_str == o : m_str.empty(); }
    bool operator!=(const Char* o) const { return !(*this == o); }

protected:
    StdString m_str;
};

// The base methods return the base type, so the operations below are redeclared to convert their
// results back; without them, chained calls would lose the formatting and hashing that belong to
// this class.
class IString : public BasicIString<char, std::string> {
public:
    using Base = BasicIString<char, std::string>;
    using Base::Base;
    IString() = default;
    IString(const char* text) : Base(text) {}
    IString(const Base& b) : Base(b) {}
    IString(Base&& b) noexcept : Base(std::move(b)) {}
    IString(const IString&) = default;
    // The cast picks the base's move constructor, which also empties the source.
    IString(IString&& o) noexcept : Base(std::move(static_cast<Base&>(o))) {}
    IString& operator=(const IString&) = default;
    IString& operator=(IString&& o) noexcept
    {
        Base::operator=(std::move(static_cast<Base&>(o)));
        return *this;
    }
    IString& operator=(const char* text)
    {
        Base::operator=(text);
        return *this;
    }

    // printf-style formatting (a format and at least one argument): the length is measured
    // first, then the text formatted into place. A formatting error or an empty result gives
    // the empty string. A lone C string is copied, never formatted.
    template <class A0, class... Args>
    IString(const char* format, A0 a0, Args... args) : Base()
    {
        KV_ASSERT(format != nullptr, "type/kvstring");
        // The arguments pass through a C variadic call, so strings must be given as char pointers,
        // as Rect::ToString does with c_str(). They are read twice and so must not be moved from
        // here.
        const int len = std::snprintf(nullptr, 0, format, a0, args...);
        if (len <= 0) return;
        m_str.resize(static_cast<size_t>(len));
        // The size includes the terminator, which lands on the string's own: "%d" with 42 measures
        // 2, resizes to 2 and writes 3 bytes.
        std::snprintf(&m_str[0], static_cast<size_t>(len) + 1, format, a0, args...);
    }

    // Unlike the constructor, this accepts a format without arguments and still interprets it:
    // Format("100%%") gives "100%", while IString("100%%") keeps both signs. The attribute lets
    // the compiler check arguments against the format.
    static IString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // Keeps embedded zero bytes. The pointer and count cannot go straight to an IString
    // constructor, since that pair would match the formatting one and the data would be read as a
    // format.
    static IString FromBytes(const char* data, size_t count) { return IString(std::string(data, count)); }

    IString operator+(const char* text) const { return IString(Base::operator+(text)); }
    IString operator+(const IString& other) const { return IString(Base::operator+(other)); }
    IString Substring(unsigned start, unsigned count) const { return IString(Base::Substring(start, count)); }
    IString Substring(unsigned start) const { return IString(Base::Substring(start)); }
    IString Replace(const char* pattern, const char* replacement) const
    {
        return IString(Base::Replace(pattern, replacement));
    }
    std::vector<IString> Split(const char* delimiters) const
    {
        std::vector<IString> out;
        // The temporary vector lives until the loop ends, so its pieces can be moved out instead
        // of copied.
        for (auto& p : Base::Split(delimiters)) out.emplace_back(std::move(p));
        return out;
    }

private:
    void VFormat(const char* format, va_list ap)
    {
        KV_ASSERT(format != nullptr, "type/kvstring");
        va_list measure;
        // Measuring consumes an argument list, so it works on a copy and leaves ap fresh for the
        // writing pass.
        va_copy(measure, ap);
        const int len = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (len <= 0) {
            m_str.clear();
            return;
        }
        m_str.resize(static_cast<size_t>(len));
        std::vsnprintf(&m_str[0], static_cast<size_t>(len) + 1, format, ap);
    }
};

inline IString IString::Format(const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    IString r;
    // VFormat only reads through ap; starting and ending the list stays in this function.
    r.VFormat(format, ap);
    va_end(ap);
    return r;
}

using WIString = BasicIString<wchar_t, std::wstring>;
using U32IString = BasicIString<char32_t, std::u32string>;

} // namespace Kelvane

namespace std {
// Hashes the same text that operator== compares, so equal strings get equal hashes.
template <>
struct hash<Kelvane::IString> {
    size_t operator()(const Kelvane::IString& s) const noexcept { return std::hash<std::string>()(s.Str()); }
};
} // namespace std
