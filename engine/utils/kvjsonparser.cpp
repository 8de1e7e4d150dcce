// JsonParser: the lenient recursive-descent parser behind Json::Load and Json::Parse. It never
// throws for any text: what it does not understand is reported as a diagnostic line and the
// partial value is returned. Two conditions stop the whole parse at once (the text ends
// inside a string; nesting deeper than Json::MaxDepth): every enclosing array and object
// then ends with what it has read so far, without further diagnostics.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "utils/kvjson.h"
#include "utils/kvjsonstop.h"
#include "utils/kvjsonpool.h"

namespace Kelvane {

// Not in an anonymous namespace: the parser below, which is not, keeps two of these.
namespace JsonParserParts {

// A stack whose elements stay where they are while it grows, so that a value can be read
// straight into its place while the values nested in it are pushed after it. The places
// above the top hold empty elements.
template <class T>
class StableStack {
public:
    size_t Size() const { return m_size; }
    T& operator[](size_t i) { return m_segments[i >> Shift][i & (Segment - 1)]; }
    // The place above the top, which becomes the top.
    T& Push()
    {
        if (m_size == m_segments.size() * Segment) m_segments.emplace_back(new T[Segment]);
        return (*this)[m_size++];
    }
    // Lowers the top to size; the elements above it must have been moved from.
    void DropTo(size_t size) { m_size = size; }
    // Relocates the elements from..to-1 as their bytes into raw storage at out and leaves their
    // places empty (all zeros), for element types that a copy of their bytes moves, as Json.
    void RelocateTo(size_t from, size_t to, T* out)
    {
        while (from < to) {
            const size_t inSegment = Segment - (from & (Segment - 1));
            const size_t count = to - from < inSegment ? to - from : inSegment;
            T* source = &(*this)[from];
            std::memcpy(static_cast<void*>(out), static_cast<const void*>(source), count * sizeof(T));
            std::memset(static_cast<void*>(source), 0, count * sizeof(T));
            out += count;
            from += count;
        }
    }
    // Lowers the top to size, emptying the elements above it.
    void ClearTo(size_t size)
    {
        while (m_size > size) (*this)[--m_size] = T();
    }

private:
    static constexpr unsigned Shift = 7;
    static constexpr size_t Segment = size_t(1) << Shift;
    std::vector<std::unique_ptr<T[]>> m_segments;
    size_t m_size = 0;
};

} // namespace JsonParserParts
using JsonParserParts::StableStack;

// Hidden: used only here, so its calls to itself are direct and may be inlined.
class __attribute__((visibility("hidden"))) JsonParser {
public:
    JsonParser(const char* text, size_t length, size_t offset, std::vector<std::string>* diagnostics)
        : m_text(text), m_length(length), m_pos(offset < length ? offset : length), m_diagnostics(diagnostics),
          m_pool(m_length - m_pos)
    {
    }

    // Reads a value into out, which is null.
    void ParseValue(Json& out)
    {
        SkipSpace();
        ParseValueHere(out);
    }
    size_t Position() const { return m_pos; }
    bool Stopped() const { return m_stopped; }

private:
    // A member read but not yet stored: its name is a view of the text, or (when it had
    // escapes) a string kept in m_decodedKeys.
    struct PendingMember {
        const char* key = nullptr;
        size_t keyLength = 0;
        Json value;
    };

    // The position just past the end reads as the zero character.
    char Peek() const { return m_pos < m_length ? m_text[m_pos] : '\0'; }
    char At(size_t pos) const { return pos < m_length ? m_text[pos] : '\0'; }
    // ' ' and '\t' to '\r'.
    static bool IsSpace(char c)
    {
        const unsigned u = static_cast<unsigned char>(c);
        return u <= ' ' && ((0x100003E00ull >> u) & 1) != 0;
    }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
    static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
    static unsigned HexValue(char c)
    {
        return IsDigit(c) ? static_cast<unsigned>(c - '0') : static_cast<unsigned>((c | 0x20) - 'a' + 10);
    }
    static bool EndsNumber(char c) { return IsSpace(c) || c == ',' || c == ']' || c == '}'; }
    // The first position from pos on that holds a quote or a backslash, or the length.
    // Eight bytes are tested at a time (the bytes of a word, lowest address first).
    size_t QuoteOrBackslash(size_t pos) const
    {
        constexpr uint64_t ones = 0x0101010101010101ull;
        constexpr uint64_t highs = 0x8080808080808080ull;
        while (pos + 8 <= m_length) {
            uint64_t w;
            std::memcpy(&w, m_text + pos, 8);
            const uint64_t q = w ^ (ones * '"');
            const uint64_t b = w ^ (ones * '\\');
            const uint64_t hit = ((q - ones) & ~q & highs) | ((b - ones) & ~b & highs);
            if (hit) return pos + FirstByte(hit);
            pos += 8;
        }
        while (pos < m_length && m_text[pos] != '"' && m_text[pos] != '\\') ++pos;
        return pos;
    }
    static unsigned FirstByte(uint64_t highBits)
    {
        // Index of the lowest-addressed marked byte of a word loaded from memory.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        return static_cast<unsigned>(__builtin_clzll(highBits)) >> 3;
#else
        return static_cast<unsigned>(__builtin_ctzll(highBits)) >> 3;
#endif
    }
    void SkipSpace()
    {
        while (m_pos < m_length && IsSpace(m_text[m_pos])) ++m_pos;
    }
    // Makes out, which is null, the string of the length bytes at text. A short string that lies
    // in the text being read is copied as two words when sixteen bytes can be read there.
    void PutTextOfText(Json& out, const char* text, size_t length, JsonPool* pool)
    {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        const uintptr_t at = reinterpret_cast<uintptr_t>(text), begin = reinterpret_cast<uintptr_t>(m_text);
        if (length <= Json::SmallText && at >= begin && at - begin <= m_length && m_length - (at - begin) >= 16) {
            uint64_t low, high;
            std::memcpy(&low, text, 8);
            std::memcpy(&high, text + 8, 8);
            if (length < 8) {
                low &= (uint64_t(1) << (length * 8)) - 1;
                high = 0;
            } else {
                high &= (uint64_t(1) << ((length - 8) * 8)) - 1;
            }
            // The length and the type in the last two bytes, as Json::PutText lays them out.
            high |= uint64_t(length) << (Json::TextLengthByte - 8) * 8;
            high |= uint64_t(JsonType::String) << (Json::TypeByte - 8) * 8;
            std::memcpy(out.m_bytes, &low, 8);
            std::memcpy(out.m_bytes + 8, &high, 8);
            return;
        }
#endif
        out.PutPooledText(text, length, pool);
    }

    // Where the block of a value inside that many containers comes from. Nested values share
    // the pool's chunks; the outermost value gets a block of its own, like any value made
    // outside a parse, so that a document of one container costs one allocation.
    JsonPool* PoolInside(int enclosing) { return enclosing > 0 ? &m_pool : nullptr; }

    void Report(const char* message, const char* found, size_t foundLength);
    void Report(const char* message, char found) { Report(message, &found, 1); }
    bool Enter(char opening);

    // Each reads into out, which is null, and leaves it null on an error.
    void ParseValueHere(Json& out); // white space already skipped
    void ParseObject(Json& out);
    void ParseArray(Json& out);
    void ParseString(Json& out);
    void ParseNumber(Json& out);
    void ParseBoolean(Json& out);
    void ParseNull();

    const char* m_text;
    size_t m_length;
    size_t m_pos;
    std::vector<std::string>* m_diagnostics;
    // Blocks of the values read; declared before the members that hold values, so that it
    // outlives them.
    JsonPool m_pool;
    int m_depth = 0;
    bool m_stopped = false;
    // Values of the arrays and objects being read, shared by all nesting levels so that each
    // finished container is built in one exactly sized block.
    StableStack<Json> m_elements;
    StableStack<PendingMember> m_members;
    std::vector<std::string> m_decodedKeys;
    // The text of a string with escapes, reused from string to string.
    std::string m_unescaped;
};

void JsonParser::Report(const char* message, const char* found, size_t foundLength)
{
    std::string line(message);
    line.append(found, foundLength);
    line += '\'';
    if (m_diagnostics) {
        m_diagnostics->push_back(std::move(line));
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr); // one write: lines of threads never mix
}

bool JsonParser::Enter(char opening)
{
    if (m_depth >= Json::MaxDepth) {
        Report("ERROR: Parse: Too deeply nested, found '", opening);
        m_stopped = true;
        return false;
    }
    ++m_depth;
    return true;
}

void JsonParser::ParseValueHere(Json& out)
{
    const char c = Peek();
    switch (c) {
    case '"':
        ParseString(out);
        return;
    case '[':
        ParseArray(out);
        return;
    case '{':
        ParseObject(out);
        return;
    case 't':
    case 'f':
        ParseBoolean(out);
        return;
    case 'n':
        ParseNull();
        return;
    default:
        if (c == '-' || IsDigit(c)) {
            ParseNumber(out);
            return;
        }
        Report("ERROR: Parse: Unknown starting character '", c);
        return;
    }
}

void JsonParser::ParseObject(Json& out)
{
    if (!Enter('{')) return;
    JsonPool* const pool = PoolInside(m_depth - 1);
    ++m_pos;
    SkipSpace();
    if (Peek() == '}') {
        ++m_pos;
        --m_depth;
        out.PutObject(0, pool);
        return;
    }
    const size_t base = m_members.Size();
    const size_t keysBase = m_decodedKeys.size();
    for (;;) {
        const char* name = "";
        size_t nameLength = 0;
        SkipSpace();
        size_t end = m_pos + 1;
        if (Peek() == '"') {
            end = QuoteOrBackslash(end);
        }
        if (Peek() == '"' && end < m_length && m_text[end] == '"') {
            // Common case: a name without escapes is used where it stands in the text.
            name = m_text + m_pos + 1;
            nameLength = end - m_pos - 1;
            m_pos = end + 1;
        } else {
            Json key;
            ParseValue(key);
            if (m_stopped) break;
            if (key.IsString()) {
                m_decodedKeys.emplace_back(key.StringView());
                name = nullptr; // taken from m_decodedKeys when the object is built
                nameLength = m_decodedKeys.size() - 1;
            }
        }
        SkipSpace();
        if (Peek() != ':') {
            Report("Error: Object: Expected colon, found '", Peek());
            break;
        }
        ++m_pos;
        SkipSpace();
        PendingMember& member = m_members.Push();
        member.key = name;
        member.keyLength = nameLength;
        ParseValueHere(member.value);
        if (m_stopped) break;
        SkipSpace();
        const char c = Peek();
        if (c == ',') {
            ++m_pos;
            continue;
        }
        if (c == '}') {
            ++m_pos;
            break;
        }
        Report("ERROR: Object: Expected comma, found '", c);
        break;
    }
    const size_t end = m_members.Size();
    JsonObject& object = *out.PutObject(end - base, pool);
    JsonList<Json::Member>& list = object.m_members;
    // Small objects skip the duplicate search for names whose rough hash was not seen yet; such
    // a member goes straight into the next place of the exactly sized list.
    uint64_t seen = 0;
    const bool small = end - base <= 16;
    for (size_t i = base; i < end; ++i) {
        PendingMember& m = m_members[i];
        const char* key = m.key;
        size_t length = m.keyLength;
        if (!key) {
            const std::string& decoded = m_decodedKeys[m.keyLength];
            key = decoded.data();
            length = decoded.size();
        }
        const uint64_t bit = uint64_t(1)
                             << ((length * 7 + (length ? uint8_t(key[0]) * 3 + uint8_t(key[length - 1]) : 0)) & 63);
        if (small && !(seen & bit)) {
            Json name;
            if (m.key) PutTextOfText(name, key, length, &m_pool);
            else name.PutPooledText(key, length, &m_pool);
            new (list.First() + list.m_size) Json::Member(JsonKey(std::move(name)), std::move(m.value));
            ++list.m_size;
        } else {
            object.Set(key, length, std::move(m.value), &m_pool);
        }
        seen |= bit;
    }
    m_members.DropTo(base);
    m_decodedKeys.resize(keysBase);
    --m_depth;
}

void JsonParser::ParseArray(Json& out)
{
    if (!Enter('[')) return;
    JsonPool* const pool = PoolInside(m_depth - 1);
    ++m_pos;
    SkipSpace();
    if (Peek() == ']') {
        ++m_pos;
        --m_depth;
        out.PutArray(0, pool);
        return;
    }
    const size_t base = m_elements.Size();
    for (;;) {
        ParseValue(m_elements.Push());
        if (m_stopped) break;
        SkipSpace();
        const char c = Peek();
        if (c == ',') {
            ++m_pos;
            continue;
        }
        if (c == ']') {
            ++m_pos;
            break;
        }
        Report("ERROR: Array: Expected ',' or ']', found '", c);
        m_elements.ClearTo(base); // what was read is dropped
        break;
    }
    const size_t end = m_elements.Size();
    JsonList<Json>& array = *out.PutArray(end - base, pool);
    // The list is exactly sized: the elements go into it as their bytes.
    m_elements.RelocateTo(base, end, array.First());
    array.m_size = static_cast<uint32_t>(end - base);
    m_elements.DropTo(base);
    --m_depth;
}

void JsonParser::ParseString(Json& out)
{
    ++m_pos; // opening quote
    // Common case: no escapes, one copy.
    size_t end = m_pos;
    end = QuoteOrBackslash(end);
    if (end < m_length && m_text[end] == '"') {
        PutTextOfText(out, m_text + m_pos, end - m_pos, PoolInside(m_depth));
        m_pos = end + 1;
        return;
    }
    std::string& s = m_unescaped;
    s.assign(m_text + m_pos, end - m_pos);
    m_pos = end;
    for (;;) {
        if (m_pos >= m_length || (m_text[m_pos] == '\\' && m_pos + 1 >= m_length)) {
            Report("ERROR: String: Expected closing quote, found '", "end of text", 11);
            m_stopped = true;
            m_pos = m_length;
            out.PutPooledText(s.data(), s.size(), PoolInside(m_depth));
            return;
        }
        const char c = m_text[m_pos];
        if (c == '"') {
            ++m_pos;
            out.PutPooledText(s.data(), s.size(), PoolInside(m_depth));
            return;
        }
        if (c != '\\') {
            size_t run = m_pos + 1;
            run = QuoteOrBackslash(run);
            s.append(m_text + m_pos, run - m_pos);
            m_pos = run;
            continue;
        }
        const char e = m_text[m_pos + 1];
        switch (e) {
        case '"':
        case '\\':
        case '/':
            s += e;
            break;
        case 'b':
            s += '\b';
            break;
        case 'f':
            s += '\f';
            break;
        case 'n':
            s += '\n';
            break;
        case 'r':
            s += '\r';
            break;
        case 't':
            s += '\t';
            break;
        case 'u': {
            unsigned code = 0;
            for (size_t k = m_pos + 2; k < m_pos + 6; ++k) {
                if (!IsHex(At(k))) {
                    Report("ERROR: String: Expected hex character in unicode escape, found '", At(k));
                    out.PutText("", 0);
                    return;
                }
                code = code * 16 + HexValue(At(k));
            }
            // A control character (as the writer escapes them) becomes its byte; any other
            // escape stays in the text as it was written.
            if (code < 0x20) s += static_cast<char>(code);
            else s.append(m_text + m_pos, 6);
            m_pos += 6;
            continue;
        }
        default:
            s += '\\'; // an unknown escape leaves a lone backslash
            break;
        }
        m_pos += 2;
    }
}

namespace {

// Orders of magnitude of the first significant digit of a decimal text: positive when the
// value is at least 1. Only used to tell overflow from underflow.
long DecimalMagnitude(const char* text, size_t length, long exponent)
{
    long digitsBeforePoint = 0;
    bool seenPoint = false;
    bool seenSignificant = false;
    long leadingZerosAfterPoint = 0;
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '.') {
            seenPoint = true;
        } else if (c >= '0' && c <= '9') {
            if (!seenPoint) {
                if (c != '0' || seenSignificant) {
                    seenSignificant = true;
                    ++digitsBeforePoint;
                }
            } else if (!seenSignificant) {
                if (c == '0') ++leadingZerosAfterPoint;
                else seenSignificant = true;
            }
        }
    }
    return (digitsBeforePoint > 0 ? digitsBeforePoint : -leadingZerosAfterPoint) + exponent;
}

} // namespace

namespace {
// Exact powers of ten as doubles.
const double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
} // namespace

void JsonParser::ParseNumber(Json& out)
{
    // The usual forms in one pass: [-]digits[.digits] that fit the exact cases below and end
    // where a number may end. Anything else takes the general path from the start.
    {
        size_t p = m_pos;
        const bool negative = m_text[p] == '-';
        if (negative) ++p;
        const size_t digitsStart = p;
        uint64_t mantissa = 0;
        int significant = 0; // digits from the first non-zero one on
        while (p < m_length && IsDigit(m_text[p])) {
            const unsigned d = static_cast<unsigned>(m_text[p] - '0');
            if (mantissa != 0 || d != 0) {
                mantissa = mantissa * 10 + d;
                ++significant;
            }
            if (significant > 15) break;
            ++p;
        }
        if (p > digitsStart && significant <= 15) {
            if (At(p) != '.') {
                if (EndsNumber(At(p)) && mantissa <= 2147483647u + (negative ? 1u : 0u)) {
                    m_pos = p;
                    const int64_t v = static_cast<int64_t>(mantissa);
                    out.Put(JsonType::Integral, static_cast<int32_t>(negative ? -v : v));
                    return;
                }
            } else {
                ++p;
                int fraction = 0;
                while (p < m_length && IsDigit(m_text[p]) && significant <= 15 && fraction <= 22) {
                    const unsigned d = static_cast<unsigned>(m_text[p] - '0');
                    if (mantissa != 0 || d != 0) {
                        mantissa = mantissa * 10 + d;
                        ++significant;
                    }
                    ++fraction;
                    ++p;
                }
                // Up to 2^53 as an integer, divided by an exact power of ten: one correctly
                // rounded operation.
                if (significant <= 15 && fraction <= 22 && EndsNumber(At(p))) {
                    m_pos = p;
                    const double value = static_cast<double>(mantissa) / PowersOfTen[fraction];
                    out.Put(JsonType::Floating, negative ? -value : value);
                    return;
                }
            }
        }
    }

    const size_t start = m_pos;
    bool point = false;
    while (m_pos < m_length) {
        const char c = m_text[m_pos];
        if (c == '.') point = true;
        else if (c != '-' && !IsDigit(c)) break;
        ++m_pos;
    }
    const size_t taken = m_pos - start;

    bool hasExponent = false;
    bool negativeExponent = false;
    long exponent = 0;
    char c = Peek();
    if (c == 'e' || c == 'E') {
        hasExponent = true;
        ++m_pos;
        if (Peek() == '-') {
            negativeExponent = true;
            ++m_pos;
        } else if (Peek() == '+') {
            ++m_pos;
        }
        size_t digits = 0;
        while (IsDigit(Peek())) {
            if (exponent < 100000) exponent = exponent * 10 + (Peek() - '0');
            ++m_pos;
            ++digits;
        }
        c = Peek();
        if (!EndsNumber(c) || digits == 0) {
            Report("ERROR: Number: Expected a number for exponent, found '", c);
            return;
        }
        if (negativeExponent) exponent = -exponent;
    } else if (!EndsNumber(c)) {
        Report("ERROR: Number: unexpected character '", c);
        return;
    }

    // The longest valid prefix of the taken text: [-] digits [. digits] ('1.2.3' is 1.2,
    // '1-2' is 1); an integral text takes no point.
    const char* text = m_text + start;
    size_t n = 0;
    if (n < taken && text[n] == '-') ++n;
    size_t digits = 0;
    while (n < taken && IsDigit(text[n])) ++n, ++digits;
    if ((point || hasExponent) && n < taken && text[n] == '.') {
        ++n;
        while (n < taken && IsDigit(text[n])) ++n, ++digits;
    }
    if (digits == 0) {
        Report("ERROR: Number: Expected a digit, found '", text, taken);
        return;
    }

    if (!point && !hasExponent) {
        const bool negative = text[0] == '-';
        size_t i = negative ? 1 : 0;
        while (i + 1 < n && text[i] == '0') ++i; // leading zeros
        if (n - i <= 10) {
            long long v = 0;
            for (; i < n; ++i) v = v * 10 + (text[i] - '0');
            if (negative) v = -v;
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
                out.Put(JsonType::Integral, static_cast<int32_t>(v));
                return;
            }
        }
        // Beyond 32 bits: kept as a floating value rather than lost.
    }

    // Short decimals (the usual case) are exact: up to 2^53 as an integer, scaled by an exact
    // power of ten up to 10^22, is one correctly rounded operation.
    {
        const double* const powers = PowersOfTen;
        const bool negative = text[0] == '-';
        uint64_t mantissa = 0;
        int digitCount = 0;
        int fraction = 0;
        bool inFraction = false;
        bool exact = true;
        for (size_t i = negative ? 1 : 0; i < n; ++i) {
            if (text[i] == '.') {
                inFraction = true;
                continue;
            }
            if (mantissa == 0 && text[i] == '0') { // leading zeros add no digits
                if (inFraction) ++fraction;
                continue;
            }
            if (++digitCount > 15) {
                exact = false;
                break;
            }
            mantissa = mantissa * 10 + static_cast<uint64_t>(text[i] - '0');
            if (inFraction) ++fraction;
        }
        const long scale = exponent - fraction;
        if (exact && scale >= -22 && scale <= 22) {
            double value = static_cast<double>(mantissa);
            value = scale < 0 ? value / powers[-scale] : value * powers[scale];
            out.Put(JsonType::Floating, negative ? -value : value);
            return;
        }
    }

    // Otherwise the mantissa prefix and exponent as one text, converted with correct rounding
    // in the C locale.
    char buffer[96];
    std::string longText;
    char* conv = buffer;
    size_t convLength = 0;
    if (n + 16 <= sizeof buffer) {
        std::memcpy(buffer, text, n);
        convLength = n;
        if (exponent != 0) {
            buffer[convLength++] = 'e';
            auto r = std::to_chars(buffer + convLength, buffer + sizeof buffer, exponent);
            convLength = static_cast<size_t>(r.ptr - buffer);
        }
    } else {
        longText.assign(text, n);
        if (exponent != 0) longText += "e" + std::to_string(exponent);
        conv = &longText[0];
        convLength = longText.size();
    }
    double value = 0.0;
    const auto r = std::from_chars(conv, conv + convLength, value);
    if (r.ec == std::errc::result_out_of_range) {
        if (DecimalMagnitude(text, n, exponent) > 0) {
            Report("ERROR: Number: Out of range, found '", text, m_pos - start);
            return;
        }
        value = text[0] == '-' ? -0.0 : 0.0; // too small: zero
    } else if (r.ec != std::errc()) {
        Report("ERROR: Number: Expected a digit, found '", text, taken);
        return;
    }
    out.Put(JsonType::Floating, value);
}

void JsonParser::ParseBoolean(Json& out)
{
    const size_t left = m_length - m_pos;
    if (left >= 4 && std::memcmp(m_text + m_pos, "true", 4) == 0) {
        m_pos += 4;
        out.Put(JsonType::Boolean, true);
        return;
    }
    if (left >= 5 && std::memcmp(m_text + m_pos, "false", 5) == 0) {
        m_pos += 5;
        out.Put(JsonType::Boolean, false);
        return;
    }
    Report("ERROR: Bool: Expected 'true' or 'false', found '", m_text + m_pos, left < 5 ? left : 5);
}

void JsonParser::ParseNull()
{
    const size_t left = m_length - m_pos;
    if (left >= 4 && std::memcmp(m_text + m_pos, "null", 4) == 0) {
        m_pos += 4;
        return;
    }
    Report("ERROR: Null: Expected 'null', found '", m_text + m_pos, left < 4 ? left : 4);
}

// ============================================================================================
// Entry points
// ============================================================================================

Json Json::Parse(const char* text, size_t length, size_t& offset, std::vector<std::string>* diagnostics)
{
    bool cutShort = false;
    return ParseJsonNotingStop(text, length, offset, diagnostics, cutShort);
}

Json ParseJsonNotingStop(const char* text, size_t length, size_t& offset, std::vector<std::string>* diagnostics,
                         bool& cutShort)
{
    if (!text) {
        text = "";
        length = 0;
    }
    JsonParser parser(text, length, offset, diagnostics);
    Json result;
    parser.ParseValue(result);
    offset = parser.Position();
    cutShort = parser.Stopped();
    return result;
}

Json Json::Parse(const std::string& text, size_t& offset, std::vector<std::string>* diagnostics)
{
    return Parse(text.data(), text.size(), offset, diagnostics);
}

Json Json::Parse(const std::string& text)
{
    size_t offset = 0;
    return Parse(text.data(), text.size(), offset, nullptr);
}

Json Json::Load(const char* text, size_t length, std::vector<std::string>* diagnostics)
{
    size_t offset = 0;
    return Parse(text, length, offset, diagnostics);
}

Json Json::Load(const char* text) { return Load(text, text ? std::strlen(text) : 0, nullptr); }

Json Json::Load(const std::string& text, std::vector<std::string>* diagnostics)
{
    return Load(text.data(), text.size(), diagnostics);
}

} // namespace Kelvane
