#include "utils/kvassethash.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the digit decoding reads words of little-endian bytes");

namespace Kelvane {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Eight hexadecimal digits at once, as a word of eight bytes: their four bytes of value into out,
// and whether all eight are lowercase hexadecimal digits.
bool DecodeEightDigits(const char* text, uint8_t* out)
{
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    uint64_t x;
    std::memcpy(&x, text, 8);
    // Per byte (all below 0x80, so no sum carries into the next byte): at least lo, and above hi.
    const auto atLeast = [x](unsigned lo) { return (x + kOnes * (0x80u - lo)) & kHigh; };
    const auto above = [x](unsigned hi) { return (x + kOnes * (0x7Fu - hi)) & kHigh; };
    const uint64_t digit = atLeast('0') & ~above('9');
    const uint64_t letter = atLeast('a') & ~above('f');
    if (((x & kHigh) | (~(digit | letter) & kHigh)) != 0) return false;
    // '0'-'9' keep their low four bits; 'a'-'f' (1-6 there) gain 9.
    const uint64_t nibbles = (x & (kOnes * 0x0F)) + (letter >> 7) * 9;
    // Byte k becomes digit k's value above digit k + 1's; the even bytes are the results.
    uint64_t v = ((nibbles << 4) | (nibbles >> 8)) & 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    v = (v | (v >> 16)) & 0x00000000FFFFFFFFull;
    for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
    return true;
}

} // namespace

void AssetHash::Assign(std::string_view text)
{
    m_other.reset();
    if (text.empty()) {
        m_form = EMPTY;
        return;
    }
    if (text.size() == 32 && DecodeEightDigits(text.data(), m_digest) &&
        DecodeEightDigits(text.data() + 8, m_digest + 4) && DecodeEightDigits(text.data() + 16, m_digest + 8) &&
        DecodeEightDigits(text.data() + 24, m_digest + 12)) {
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
