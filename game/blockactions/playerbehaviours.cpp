/*
 * Answers clicks on beds, cakes and the sleeping snow queen's block; each returns 0, so no window
 * opens. Texts reach the player through the session links, found by casting the action server's
 * players to PlayerServer. Without links the texts are skipped but a bed still sets the spawn,
 * whereas a cake needs the server itself and otherwise stays as it is.
 */
#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "content/languagestore.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// A bite more than this and the cake is gone: eight bites in all.
constexpr uint32_t LAST_CAKE_TAG = 7;

PlayerNS::SessionLinks* LinksOf(ActionServer& a)
{
    // The cast gives null both for no players object and for one of another class, so callers must
    // test the result.
    auto* server = dynamic_cast<PlayerNS::PlayerServer*>(a.Players());
    return server ? server->GetSessionLinks() : nullptr;
}

// A white floating text of the current language over the block, for the clicking player only.
void TipOver(ActionServer& a, PlayerNS::Entity& player, int x, int y, LangKey key)
{
    PlayerNS::SessionLinks* links = LinksOf(a);
    const Kelvane::IString& text = LanguageStore::GetInstance().Text(key);
    if (links && !text.Str().empty()) links->ShowTextTip(player, text.Str(), 16.0 * x + 8, 16.0 * y - 24, 255, 255, 255);
}

} // namespace

int32_t ClickBed(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter&)
{
    // The spawn lies one unit left of and two above the clicked unit: a click at (100, 50) stores
    // (99, 48).
    player.spawnXi = x - 1;
    player.spawnYi = y - 2;
    player.hasSpawn = 1;
    player.bedSpawnXi = player.spawnXi;
    player.bedSpawnYi = player.spawnYi;
    player.hasBedSpawn = 1;
    player.bedSpawnUnsure = 0;
    const Kelvane::IString& line = LanguageStore::GetInstance().Text(LANG_CHAT_RESPAWN_OK);
    PlayerNS::SessionLinks* links = LinksOf(a);
    if (links && !line.Str().empty()) links->TellPlayer(player, line.Str());
    TipOver(a, player, x, y, LANG_TIP_RESPAWN_SET);
    return 0;
}

int32_t ClickCake(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter&)
{
    auto* server = dynamic_cast<PlayerNS::PlayerServer*>(a.Players());
    int id = 0;
    uint32_t tag = 0;
    if (!server || a.Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) return 0;
    if (!server->EatCakePiece(player)) return 0;
    // The tag counts bites already taken: tags 0 to 6 go up by one, and the bite at 7 removes the
    // cake. A refused bite has returned above, leaving the tag alone.
    if (tag >= LAST_CAKE_TAG) {
        // The last bite: the cake goes without dropping itself.
        DestroyParameter p;
        p.dropItem = false;
        p.playSound = false;
        a.DefaultDestroy(x, y, p);
    } else {
        a.Map().Chunks().SetFrontTag(x, y, tag + 1);
    }
    return 0;
}

int32_t ClickWakeSnowQueen(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter&)
{
    TipOver(a, player, x, y, LANG_TIP_SEEMS_ASLEEP);
    return 0;
}

} // namespace Behaviours
} // namespace BlockNS
