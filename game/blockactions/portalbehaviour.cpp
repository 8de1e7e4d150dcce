// Portal doors: ender pearls unlock one; an unlocked one offers the world's portal list and opens
// the map.
#include <cstdint>

#include "advancements/advancementregistry.h"
#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blocks/blockdata.h"
#include "content/gamerandom.h"
#include "content/languagestore.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/textfill.h"
#include "items/inventory.h"
#include "items/item.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/playeradvancements.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "world/mapmarkerlist.h"
#include "world/worldmap.h"

namespace BlockNS {
namespace Behaviours {

namespace {

// The window of the map (the portal item UI).
constexpr int32_t PORTAL_MAP_WINDOW = 14;

PlayerNS::SessionLinks* PortalLinksOf(ActionServer& a)
{
    auto* server = dynamic_cast<PlayerNS::PlayerServer*>(a.Players());
    return server ? server->GetSessionLinks() : nullptr;
}

// The portal at (x, y) joins the list; the player is offered the list from there.
void OfferMap(PlayerNS::SessionLinks& links, PlayerNS::Entity& player, int x, int y)
{
    std::vector<WorldNS::Portal>* portals = links.Portals();
    if (!portals) return;
    WorldNS::MapMarkerList(*portals).AddIfAbsent(x, y);
    links.SendPortals(player, x, y, *portals);
}

// Takes n ender pearls from the held cell; false (nothing taken) when it holds fewer.
bool TakeHeldPearls(PlayerNS::Entity& player, int32_t n)
{
    if (g_wellKnownItems.enderPearl <= 0 || !player.backpackInventory) return false;
    Slot* cell = player.backpackInventory->FindSlot(player.heldSlot);
    if (!cell) return false;
    const ItemStack* stack = cell->GetStackRaw();
    if (!stack || stack->ItemId() != g_wellKnownItems.enderPearl || stack->GetStackSize() < n) return false;
    cell->DecrStackSize(n);
    cell->SetReplaced(true);
    return true;
}

} // namespace

int32_t ClickPortalDoor(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter&)
{
    int id = 0;
    uint32_t tag = 0;
    if (a.Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) return 0;
    const BlockData* b = a.BlockOf(id);
    const int32_t n = b ? b->special : 0;
    if (n <= 0) return 0;
    PlayerNS::SessionLinks* links = PortalLinksOf(a);
    if (tag != 0) {
        // Without a world's list there is no map to open.
        if (!links || !links->Portals()) return 0;
        OfferMap(*links, player, x, y);
        return PORTAL_MAP_WINDOW;
    }
    LanguageStore& texts = LanguageStore::GetInstance();
    if (!TakeHeldPearls(player, n)) {
        const std::string line =
            FillInNumbers(texts.CountText(LANG_PORTAL_NEED_ENDER_PEARL, LANG_PORTAL_NEED_ENDER_PEARL_ONE, n).Str(), {n});
        if (links && !line.empty()) links->TellPlayer(player, line);
        return 0;
    }
    a.Map().Chunks().SetFrontTag(x, y, 1);
    if (links) {
        if (std::vector<WorldNS::Portal>* portals = links->Portals()) WorldNS::MapMarkerList(*portals).AddIfAbsent(x, y);
        const std::string line = FillInText(texts.Text(LANG_UNLOCK_PORTAL).Str(), player.account.name.Str());
        if (!line.empty()) links->BroadcastChat(line);
    }
    PlayerNS::Advancements::Fire(player, AdvanceNS::OPEN_PORTAL, 0, links);
    const int32_t portalGroup = RootRegistry(ModKind::SOUND_GROUP).FindID("portal");
    if (portalGroup > 0) a.PlaySoundAt(x, y, 0, portalGroup);
    if (auto* server = dynamic_cast<PlayerNS::PlayerServer*>(a.Players()))
        server->AddExperience(player, 50 * n + 50 + static_cast<int32_t>(GameRandomDraw() % 20));
    const int32_t orb = RootRegistry(ModKind::SOUND).FindID("orb");
    if (orb > 0) a.PlaySoundAt(x, y, orb, 0);
    return 0;
}

} // namespace Behaviours
} // namespace BlockNS
