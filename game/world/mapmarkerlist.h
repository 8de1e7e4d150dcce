#pragma once
// MapMarkerList: the world's portals (WorldNS::Data::portals) as the portal doors, the map screen
// and the travel and rename requests use them. A thin view over the vector the world data saves;
// it owns nothing.
//
// The list only grows by unlocking or using portal doors, and every portal is sent to a client
// each time it opens the map: MAX_PORTALS bounds both the list and what a client accepts of it.
// Names come from clients: a name is 1 to MAX_NAME_BYTES bytes of well-formed UTF-8 with no
// control character (no NUL), or it is refused and nothing changes.
#include <cstdint>
#include <string>
#include <vector>

#include "world/worlddata.h"

namespace WorldNS {

class MapMarkerList {
public:
    static constexpr size_t MAX_PORTALS = 4096;
    static constexpr size_t MAX_NAME_BYTES = 19;
    static constexpr uint32_t NEW_PORTAL_COLOR = 0xC8969696u;

    explicit MapMarkerList(std::vector<Portal>& portals) : m_portals(portals) {}

    size_t Count() const { return m_portals.size(); }
    bool Contains(int32_t xi, int32_t yi) const { return Find(xi, yi) >= 0; }
    // The index of the first portal at exactly (xi, yi), or -1.
    int32_t Find(int32_t xi, int32_t yi) const;
    // Appends an unnamed, unowned portal at (xi, yi) when none stands there. False when none was
    // added: one was there already, or the list is full.
    bool AddIfAbsent(int32_t xi, int32_t yi);
    // Appends a copy and answers its index; -1 when the list is full.
    int32_t Add(const Portal& portal);
    // Bound-checked read: throws std::out_of_range for an index outside the list.
    const Portal& At(size_t index) const;

    // Whether a client's name may become a portal's name.
    static bool IsValidName(const std::string& name);
    // Whether the player may rename the portal: an operator, the owner (letter case ignored), or
    // anyone while it has no owner.
    static bool MayRename(const Portal& portal, const std::string& playerName, bool isOperator);

    enum class RenameResult { RENAMED, NO_SUCH_PORTAL, NOT_ALLOWED, BAD_NAME };
    // Renames the portal at (xi, yi) after every check; on a refusal nothing changes.
    RenameResult Rename(int32_t xi, int32_t yi, const std::string& name, const std::string& playerName,
                        bool isOperator);

private:
    std::vector<Portal>& m_portals;
};

// Whether the bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool IsWellFormedUtf8(const std::string& text);

} // namespace WorldNS
