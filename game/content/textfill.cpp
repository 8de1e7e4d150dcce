/*
 * Each filler scans its text once from left to right and copies what is not a placeholder. An
 * inserted value is not scanned again, so a "%s" inside a player's text stays as it is. Texts go
 * through FillTextValuesAt, which writes into storage sized beforehand by MostFilled; the number
 * and mixed-value fillers append to a string instead. The functions keep no state between calls.
 */
#include "content/textfill.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Writes the text into out, each "%s" taking the next of the count values, and returns the length
// written: at most the text and every value long, which out must have room for.
template <class Values>
size_t FillTextValuesAt(char* const begin, std::string_view text, const Values& values, size_t count)
{
    char* w = begin;
    size_t used = 0;
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (*p != '%') {
            *w++ = *p++;
            continue;
        }
        // A '%' at the very end sees a zero byte here and is copied by the last branch, without
        // reading past the text.
        const char next = p + 1 < end ? p[1] : '\0';
        if (next == 's') {
            if (used < count && !values[used].empty()) {
                std::memcpy(w, values[used].data(), values[used].size());
                w += values[used].size();
            }
            // Counted even when the value is empty, so the next "%s" moves on to the value after
            // it.
            ++used;
            p += 2;
        } else if (next == '%') {
            *w++ = '%';
            p += 2;
        } else {
            *w++ = *p++;
        }
    }
    return static_cast<size_t>(w - begin);
}

// An upper bound, since each value is written at most once and a placeholder's own bytes are
// counted although they are dropped. "Hi %s" with "Bob" gives 5 + 3 = 8, while 6 bytes are
// written.
template <class Values>
size_t MostFilled(std::string_view text, const Values& values, size_t count)
{
    size_t most = text.size();
    for (size_t v = 0; v < count; ++v) most += values[v].size();
    return most;
}

// Replaces out with the filled text. It is written straight into out's kept storage sized to the
// most it can take and then cut to its length: a chat line filled many times a second is copied once.
template <class Values>
void FillTextValues(std::string& out, std::string_view text, const Values& values, size_t count)
{
    // The bound must be taken and the storage grown before writing, because FillTextValuesAt makes
    // no check of the room left. Growing may also move the storage, which is one reason why no
    // value may view it.
    const size_t most = MostFilled(text, values, count);
    if (out.size() < most) out.resize(most);
    out.resize(most == 0 ? 0 : FillTextValuesAt(&out[0], text, values, count));
}

} // namespace

std::string FillInText(const std::string& text, const std::vector<std::string>& values)
{
    std::string out;
    FillTextValues(out, text, values, values.size());
    return out;
}

void FillInTextInto(std::string& out, std::string_view text, std::initializer_list<std::string_view> values)
{
    FillTextValues(out, text, values.begin(), values.size());
}

size_t FilledTextMost(std::string_view text, std::initializer_list<std::string_view> values)
{
    return MostFilled(text, values.begin(), values.size());
}

// The caller must have reserved FilledTextMost bytes for the same text and values; no terminating
// zero is written.
size_t FillInTextAt(char* out, std::string_view text, std::initializer_list<std::string_view> values)
{
    return FillTextValuesAt(out, text, values.begin(), values.size());
}

std::string FillInText(const std::string& text, const std::string& value)
{
    return FillInText(text, std::vector<std::string>{value});
}

std::string FillInNumbers(const std::string& text, const std::vector<long long>& numbers)
{
    std::string out;
    out.reserve(text.size());
    size_t used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        // Both bytes of a placeholder are consumed, the second by the extra step of i. With the
        // number 7, "%d/%d" becomes "7/", as the second placeholder has no number left.
        if (text[i] == '%' && (next == 'd' || next == 'i' || next == 's')) {
            if (used < numbers.size()) out += std::to_string(numbers[used]);
            ++used;
            ++i;
        } else if (text[i] == '%' && next == '%') {
            out += '%';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string TextValue::Write(char conversion, int precision) const
{
    if (m_kind == Kind::TEXT) return m_text;
    if (m_kind == Kind::INTEGER) return std::to_string(m_integer);
    // Not-a-number and infinity are given fixed words here, before any precision is applied.
    if (std::isnan(m_real)) return "nan";
    if (std::isinf(m_real)) return m_real < 0 ? "-inf" : "inf";
    // The longest fixed form of a double is a sign, 309 digits, the point and 17 decimals, 328
    // bytes in all, so the limit on the precision keeps every result inside the buffer.
    char buffer[400];
    std::to_chars_result r;
    // 2.5 is written "2.500000" for "%f", "2.50" for "%.2f" and "2.5" for "%g".
    if (precision < 0 && conversion == 'f') precision = 6;
    if (precision >= 0)
        r = std::to_chars(buffer, buffer + sizeof buffer, m_real, std::chars_format::fixed, precision > 17 ? 17 : precision);
    else
        r = std::to_chars(buffer, buffer + sizeof buffer, m_real);
    if (r.ec != std::errc()) return std::string();
    return std::string(buffer, r.ptr);
}

std::string FillInValues(const std::string& text, const std::vector<TextValue>& values)
{
    std::string out;
    out.reserve(text.size());
    size_t used = 0;
    const auto isConversion = [](char c) {
        return c == 's' || c == 'd' || c == 'i' || c == 'u' || c == 'f' || c == 'g' || c == 'e';
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == '%') {
            out += '%';
            ++i;
            continue;
        }
        // "%.Nf": one or two digits of precision.
        int precision = -1;
        // From here end is the index of the conversion letter: i + 1 for "%d", i + 4 for "%.12f",
        // where the second digit moves it once more.
        size_t end = i + 1;
        if (next == '.' && i + 2 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '9') {
            precision = text[i + 2] - '0';
            end = i + 3;
            if (end < text.size() && text[end] >= '0' && text[end] <= '9') precision = precision * 10 + (text[end++] - '0');
            // A precision is accepted for 'f' alone. For "%.2d" just the '%' is copied here, and
            // the following rounds copy ".2d" as ordinary characters, so no value is used up.
            if (end >= text.size() || text[end] != 'f') {
                out += text[i];
                continue;
            }
        } else if (!isConversion(next)) {
            out += text[i];
            continue;
        }
        if (used < values.size()) out += values[used].Write(text[end], precision);
        ++used;
        // The loop's own step then passes the conversion letter.
        i = end;
    }
    return out;
}
