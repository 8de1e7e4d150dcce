#include "utils/kvassethash.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Kelvane {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

#if defined(__SSE2__)
// Sixteen hexadecimal digits at once: their eight bytes of value into out, and whether all
// sixteen are lowercase hexadecimal digits. Bytes from 0x80 up compare as negative and fail.
bool DecodeSixteenDigits(const char* text, uint8_t* out)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const auto between = [&v](char lo, char hi) {
        return _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(static_cast<char>(lo - 1))),
                             _mm_cmplt_epi8(v, _mm_set1_epi8(static_cast<char>(hi + 1))));
    };
    const __m128i digit = between('0', '9');
    const __m128i letter = between('a', 'f');
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
    // '0'-'9' keep their low four bits; 'a'-'f' (1-6 there) gain 9.
    const __m128i nibbles =
        _mm_add_epi8(_mm_and_si128(v, _mm_set1_epi8(0x0F)), _mm_and_si128(letter, _mm_set1_epi8(9)));
    // Each 16-bit lane holds a digit pair, the first digit in its low byte: first << 4 | second.
    const __m128i pairs = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                                       _mm_srli_epi16(nibbles, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(pairs, pairs));
    return true;
}
#else
// Sixteen hexadecimal digits: their eight bytes of value into out, and whether all sixteen are
// lowercase hexadecimal digits.
bool DecodeSixteenDigits(const char* text, uint8_t* out)
{
    const auto value = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (int i = 0; i < 8; ++i) {
        const int high = value(text[2 * i]);
        const int low = value(text[2 * i + 1]);
        if (high < 0 || low < 0) return false;
        out[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}
#endif

} // namespace

void AssetHash::Assign(std::string_view text)
{
    m_other.reset();
    if (text.empty()) {
        m_form = EMPTY;
        return;
    }
    if (text.size() == 32 && DecodeSixteenDigits(text.data(), m_digest) &&
        DecodeSixteenDigits(text.data() + 16, m_digest + 8)) {
        m_form = DIGEST;
        return;
    }
    std::memset(m_digest, 0, sizeof m_digest);
    m_form = OTHER;
    m_other = std::make_unique<std::string>(text);
}

void AssetHash::AppendTo(std::string& out) const
{
    if (m_form == OTHER) {
        out.append(*m_other);
        return;
    }
    if (m_form != DIGEST) return;
    const size_t at = out.size();
    out.resize(at + 32);
    for (size_t i = 0; i < 16; ++i) {
        out[at + 2 * i] = kHexDigits[m_digest[i] >> 4];
        out[at + 2 * i + 1] = kHexDigits[m_digest[i] & 15u];
    }
}

std::string AssetHash::Str() const
{
    std::string out;
    AppendTo(out);
    return out;
}

bool AssetHash::operator==(const AssetHash& other) const
{
    if (m_form != other.m_form) return false;
    if (m_form == DIGEST) return std::memcmp(m_digest, other.m_digest, sizeof m_digest) == 0;
    if (m_form == OTHER) return *m_other == *other.m_other;
    return true;
}

} // namespace Kelvane
