/*
 * Gives the text key for a close reason and fills in a new session's number and, at the login, its
 * placement.
 */
#include "net/session.h"

namespace SessionNS {

LangKey DisconnectReasonKey(int32_t reason)
{
    switch (reason) {
    case HEARTBEAT_LOST: return LANG_CONNECTION_OUT_OF_TIME;
    case VERSION_MISMATCH: return LANG_SERVER_VERSION_DONT_MATCH;
    case SERVER_FULL: return LANG_SERVER_UP_LIMITS;
    case SAME_NAME: return LANG_SERVER_SAME_NAME;
    case NAME_LENGTH: return LANG_SERVER_LOGIN_NAME_INVALID_LENGTH;
    case NAME_FORMAT: return LANG_SERVER_LOGIN_NAME_INVALID_FORMAT;
    case REGISTER_CANCEL: return LANG_SERVER_REGISTER_CANCEL;
    case REGISTER_FAILED: return LANG_SERVER_REGISTER_FAILED;
    case REGISTER_TIMEOUT: return LANG_SERVER_REGISTER_OUT_OF_TIME;
    case LOGIN_CANCEL: return LANG_SERVER_LOGIN_CANCEL;
    case LOGIN_FAILED: return LANG_SERVER_LOGIN_FAILED;
    case LOGIN_TIMEOUT: return LANG_SERVER_LOGIN_OUT_OF_TIME;
    // The text is a general one; HandleLogin adds the player file's name as the detail.
    case PLAYER_FILE_UNREADABLE: return LANG_CANNOT_OPEN_FILE;
    // FORCE_CLOSE has no case of its own and ends here, as NO_REASON (-1) does.
    default: return LANG_SERVER_FORCE_CLOSE;
    }
}

Session::Session(Kelvane::Session* session, int32_t number) : Kelvane::SessionEntity(session)
{
    view.sessionId = number;
    view.viewReady = 1;
}

// Leaves x, y and pendingRespawn as they are: HandleLogin sets them after this call. The spawn
// units count only when hasSpawn is true.
void Session::SetPlacement(const Kelvane::IString& playerName, bool hasSpawn, int32_t spawnX, int32_t spawnY)
{
    placement.name = playerName;
    placement.hasSpawn = hasSpawn;
    placement.spawnX = spawnX;
    placement.spawnY = spawnY;
    placement.pending = true;
}

} // namespace SessionNS
