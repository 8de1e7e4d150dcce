/*
 * Looks up, appends and renames portals in a vector that the caller owns, by linear search for an
 * exact position. AddIfAbsent refuses a taken position and goes through Add, which holds the size
 * limit. Rename finds the portal, checks the right to rename, then the name, and writes only when
 * all of this passes.
 */
#include "world/mapmarkerlist.h"

#include <stdexcept>

namespace WorldNS {

namespace {

bool SameNameIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Folds only the ASCII letters, whatever the locale; other bytes, such as those of
        // accented UTF-8 letters, must be equal.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

} // namespace

bool IsWellFormedUtf8(const std::string& text)
{
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t code = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07u;
        } else {
            return false;
        }
        // The rest of the text, lead byte included, must hold extra + 1 bytes, so text[i + k]
        // stays inside.
        if (n - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0u) != 0x80u) return false;
            // The bytes E2 82 AC build 0x2, 0x82, then 0x20AC.
            code = (code << 6) | (t & 0x3Fu);
        }
        const uint32_t least = extra == 1 ? 0x80u : extra == 2 ? 0x800u : 0x10000u;
        // E0 80 AF decodes to 0x2F, below 0x800, so it is an overlong form; F4 90 80 80 gives
        // 0x110000, past the last code point.
        if (code < least || code > 0x10FFFFu || (code >= 0xD800u && code <= 0xDFFFu)) return false;
        i += extra + 1;
    }
    return true;
}

int32_t MapMarkerList::Find(int32_t xi, int32_t yi) const
{
    for (size_t i = 0; i < m_portals.size(); ++i)
        if (m_portals[i].xi == xi && m_portals[i].yi == yi) return static_cast<int32_t>(i);
    return -1;
}

bool MapMarkerList::AddIfAbsent(int32_t xi, int32_t yi)
{
    if (Contains(xi, yi)) return false;
    Portal p;
    // The constant is above the int32_t maximum; the cast keeps its 32 bits as a negative number.
    p.color = static_cast<int32_t>(NEW_PORTAL_COLOR);
    p.xi = xi;
    p.yi = yi;
    return Add(p) >= 0;
}

int32_t MapMarkerList::Add(const Portal& portal)
{
    if (m_portals.size() >= MAX_PORTALS) return -1;
    m_portals.push_back(portal);
    return static_cast<int32_t>(m_portals.size() - 1);
}

const Portal& MapMarkerList::At(size_t index) const
{
    if (index >= m_portals.size())
        throw std::out_of_range("portal " + std::to_string(index) + " is outside the list of " +
                                std::to_string(m_portals.size()));
    return m_portals[index];
}

bool MapMarkerList::IsValidName(const std::string& name)
{
    if (name.empty() || name.size() > MAX_NAME_BYTES) return false;
    for (char ch : name) {
        // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed,
        // and refused as control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) return false;
    }
    return IsWellFormedUtf8(name);
}

bool MapMarkerList::MayRename(const Portal& portal, const std::string& playerName, bool isOperator)
{
    if (isOperator || portal.playerName.empty()) return true;
    return !playerName.empty() && SameNameIgnoringCase(portal.playerName, playerName);
}

MapMarkerList::RenameResult MapMarkerList::Rename(int32_t xi, int32_t yi, const std::string& name,
                                                  const std::string& playerName, bool isOperator)
{
    const int32_t i = Find(xi, yi);
    if (i < 0) return RenameResult::NO_SUCH_PORTAL;
    Portal& p = m_portals[static_cast<size_t>(i)];
    // Checked before the name, so a player without the right gets NOT_ALLOWED even for a bad name.
    if (!MayRename(p, playerName, isOperator)) return RenameResult::NOT_ALLOWED;
    if (!IsValidName(name)) return RenameResult::BAD_NAME;
    p.name = name;
    return RenameResult::RENAMED;
}

} // namespace WorldNS
