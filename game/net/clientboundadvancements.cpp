// The client's rows of the local player's advancements (client-bound 66 and 67).
#include "net/advancementpackets.h"
#include "net/clientboundreader.h"
#include "players/playerclient.h"
#include "players/playerentity.h"
#include "players/playerscripts.h"

void ClientBoundPacketReader::ReadAdvancementStatePacket()
{
    // The body is read before the player is looked up, so a malformed one fails even when there is
    // no local player.
    const AdvancementPackets::State state = AdvancementPackets::ReadState(Stream());
    PlayerNS::Entity* player = LocalPlayer();
    if (!player) return;
    AdvanceNS::AdvancementProgress& progress = player->advancements;
    // Each word holds 32 ids: with 2 words, ids 0 to 63 pass and 64 is ignored, without a hook
    // call.
    const bool inSet = static_cast<size_t>(state.id) / 32 < progress.Words().size();
    if (!inSet) return;
    if (state.finished) {
        // NoteMade runs only when Finish returns true, while the hook below runs either way.
        if (progress.Finish(state.id)) progress.NoteMade(state.id);
    } else {
        progress.Clear(state.id);
    }
    PlayerNS::RunHook(*player, state.finished ? PlayerNS::Hook::OnAdvancementMade : PlayerNS::Hook::OnAdvancementRemoved,
                      state.id, 0);
}

void ClientBoundPacketReader::ReadAdvancementSetPacket()
{
    PlayerNS::Entity* local = m_context.players->GetLocalPlayer();
    // With no local player keep is 0: the words are still read and checked, but none is kept.
    const size_t keep = local ? local->advancements.Words().size() : 0;
    const std::vector<uint32_t> words = AdvancementPackets::ReadWords(Stream(), keep);
    if (PlayerNS::Entity* player = LocalPlayer()) player->advancements.ReplaceWords(words);
}
