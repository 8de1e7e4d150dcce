// The local account written back while a world is played: the local player's scripts keep their
// client-side character data in it between worlds.
#include <exception>

#include "players/playerclient.h"
#include "players/playerscripts.h"
#include "utils/kvlog.h"

namespace PlayerNS {

bool PlayerClient::SaveLocalAccount()
{
    Entity* player = GetLocalPlayer();
    if (!player) return false;
    // Only an account the player made on this machine is written: a join under a name without
    // a file leaves the folder as it was.
    if (!AccountUtils::Exists(player->account.name.Str())) return false;
    try {
        player->account.data = m_cscSource ? m_cscSource(*player) : RunSaveCSC(*player);
    } catch (const std::exception& e) {
        // The data the scripts gave last time stay; the account is still saved.
        Kelvane::Log::ClientError("The client-side character data of %s could not be gathered: %s",
                                  player->account.name.c_str(), e.what());
    }
    if (AccountUtils::Save(player->account)) return true;
    Kelvane::Log::ClientError("The account %s could not be saved.", player->account.name.c_str());
    return false;
}

} // namespace PlayerNS
