/*
 * Runs a typed name through an ordered chain of checks and returns the message of the first that
 * fails. The order decides which message the player sees, and the look at what is already stored
 * comes last.
 */
#include "gui/menunames.h"

#include "players/account.h"
#include "content/langkeys.h"
#include "content/pathutils.h"
#include "utils/kvstringutils.h"
#include "world/savefiles.h"
#include "world/worlddata.h"

namespace MenuNames {

int32_t WorldNameMessage(const std::string& name)
{
    const Kelvane::IString text(name);
    if (name.empty()) return LANG_MAP_NAME_CANNOT_EMPTY;
    // Worlds share the character names' limit and its message: there is no world text for it.
    if (Kelvane::StringUtils::GetCodePage936Width(text) > MAX_WORLD_NAME) return LANG_PLAYER_NAME_LENGTH_LIMIT;
    if (!IsValidFileName(text)) return LANG_MAP_NAME_WRONG_FORMAT;
    if (!IsWellFormedPlayerName(text)) return LANG_MAP_NAME_FORCE_FORMAT;
    // The name has passed the file name rules by now, so no malformed name is turned into a folder
    // path here.
    if (WorldNS::Data::Exists(name) || WorldNS::PathExists(WorldNS::Data::WorldFolder(name)))
        return LANG_MAP_NAME_EXIST;
    return LANG_NOTHING;
}

int32_t PlayerNameMessage(const std::string& name)
{
    const Kelvane::IString text(name);
    if (name.empty()) return LANG_PLAYER_NAME_CANNOT_EMPTY;
    if (Kelvane::StringUtils::GetCodePage936Width(text) > MAX_PLAYER_NAME) return LANG_PLAYER_NAME_LENGTH_LIMIT;
    // Two different checks share this message: the general file name rule and the accounts' own
    // name rule.
    if (!IsValidFileName(text) || !AccountUtils::IsValidName(name)) return LANG_PLAYER_NAME_WRONG_FORMAT;
    if (!IsWellFormedPlayerName(text)) return LANG_PLAYER_NAME_FORCE_FORMAT;
    if (AccountUtils::Exists(name)) return LANG_PLAYER_NAME_EXIST;
    return LANG_NOTHING;
}

} // namespace MenuNames
