/*
 * Runs the server world's NPCs by tying the NPC manager, the AI and the session sync to services,
 * many of which may be null. The owner drives the tick steps; the manager calls back through the
 * outlet and hooks set in the constructor, and those calls are passed on to drops, orbs, sounds,
 * effects and scripts. Saved NPCs travel either with their chunk or in the file of waiting
 * records. RestoreChunkEntities leaves a mark in m_unsavedChunks that the chunk's next stamp uses
 * up, which gets such a chunk saved.
 */
#include "net/servernpcs.h"

#include <cmath>
#include <functional>
#include <string_view>

#include "blockactions/actionserver.h"
#include "effects/effectbroadcaster.h"
#include "effects/soundsender.h"
#include "net/serverdrops.h"
#include "npcs/npcscripthost.h"
#include "net/serverorbs.h"
#include "players/playeradvancements.h"
#include "players/playerentity.h"
#include "utils/kvfile.h"
#include "utils/kvflatjson.h"
#include "utils/kvlog.h"
#include "world/chunkbuffer.h"
#include "world/saveunit.h"

#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "net/clientboundwriter.h"
#include "net/envirmentserver.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerlocator.h"
#include "players/playerserver.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

// Members are built in the order the header declares them, so m_npcs exists before the AI takes a
// reference to it. Destruction runs the other way: the sync and the AI go before the manager, and
// the snapshots the AI points to go last of these. Keep that order when adding members.
ServerNpcs::ServerNpcs(const Services& services)
    : m_services(services), m_npcs(new NpcNS::NpcServer(services.collider, services.registry, services.scripts, services.spawnQuick,
                                          services.stopSpawn)),
      m_ai(new NpcNS::AIServer(*m_npcs, services.collider))
{
    // Without a chunk manager m_sync stays null: Sync then skips its pass, and Syncer() must not
    // be called.
    if (services.chunks) m_sync.reset(new NpcNS::NpcSync(*m_npcs, *services.chunks));
    m_npcs->SetOutlet(this);
    m_npcs->SetHooks(this);
    m_npcs->SetPlayers(services.players);
    m_ai->SetSnapshots(&m_snapshots);
    NpcNS::AIServices& ai = m_ai->Services();
    ai.players = services.players;
    ai.playerLocator = services.playerLocator;
    ai.effects = services.effects;
    ai.sounds = services.sounds;
    // The lambdas below capture the service pointers by value and read them at each call, so the
    // AI sees the current night and weather. The services must therefore outlive the AI.
    if (EnvirmentNS::EnvirmentServer* environment = services.environment)
        ai.isDay = [environment] { return !environment->Night(); };
    // While the weather is off the rain reads as 0.0, whatever weatherRate still holds.
    if (const WorldNS::Data* world = services.world)
        ai.rain = [world] { return world->isOnWeather ? world->weatherRate : 0.0; };
    // The snow queen's ball breaks as a player's pick would break it: drops, chips and sound.
    if (BlockNS::ActionServer* actions = services.actions)
        ai.breakFrontWithDrops = [actions](int32_t x, int32_t y) { actions->BreakFrontAt(x, y, 0, 0); };
    if (services.players) services.players->SetNpcLinks(this);
}

ServerNpcs::~ServerNpcs()
{
    // Unhooks only if the links still point here: another object may have installed itself on the
    // same players since, and its links must stay.
    if (m_services.players && m_services.players->GetNpcLinks() == this) m_services.players->SetNpcLinks(nullptr);
}

void ServerNpcs::BeginTick()
{
    m_npcs->Prepare();
    m_ai->UpdateAll();
}

void ServerNpcs::Move()
{
    // Without a chunk manager there is no grid to rebuild, so the NPCs are only moved.
    if (m_services.chunks) EntityNS::RebuildLocatorAndMove(*m_services.chunks, WorldNS::LOCATOR_NPC, *m_npcs, false);
    else m_npcs->MoveAll(false);
}

void ServerNpcs::ContactPlayers() { m_npcs->ContactPlayers(); }

void ServerNpcs::Sync()
{
    // The end of the sync tick below runs even when there is no pass, so the manager's tick is
    // closed in either case.
    if (m_sync && m_services.sessions && m_services.writer) m_sync->SyncToSessions(*this);
    NpcNS::EndSyncTick(*m_npcs);
}

void ServerNpcs::CollectNpcSessions(std::vector<NpcNS::SyncSession>& out)
{
    out.clear();
    if (m_services.sessions == nullptr) return;
    m_services.sessions->ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        out.push_back(NpcNS::SyncSession{s.view.clientView, &s.knownNpcs, s.updateInterval, s.Number(), &s});
    });
}

Kelvane::ByteStream& ServerNpcs::BeginPacket(const NpcNS::SyncSession& session, int32_t packetId)
{
    // No null test on the writer: the sync pass asks for packets, and Sync starts that pass only
    // with a writer.
    return m_services.writer->BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void ServerNpcs::EndPacket(const NpcNS::SyncSession&) { m_services.writer->EndWritePacket(); }

void ServerNpcs::CaptureWaiting(WorldNS::SaveUnit& unit)
{
    // With nothing waiting, an empty array is still written; otherwise an earlier list would stay
    // on disk and be read again by the next LoadWaiting.
    Kelvane::Json list = Kelvane::Json::MakeArray();
    for (Kelvane::Json& record : m_npcs->OrphanRecords()) list.Append(std::move(record));
    WorldNS::SaveUnitFile file;
    file.folder = WAITING_FOLDER;
    file.name = WAITING_NAME;
    const std::string text = list.Dump();
    file.bytes.AddBatch(text.data(), static_cast<unsigned>(text.size()));
    unit.files.push_back(std::move(file));
}

int ServerNpcs::LoadWaiting(const std::string& worldFolder)
{
    const std::string path = worldFolder + "/" + WAITING_FOLDER + "/" + WAITING_NAME;
    std::string text;
    if (!Kelvane::File::ReadQuietly(Kelvane::IString(path), text)) return 0;
    std::vector<std::string> diagnostics;
    const Kelvane::Json list = Kelvane::Json::Load(text, &diagnostics);
    // Any diagnostic counts as damage, even if the parser still gave an array, so a partly read
    // list is not adopted.
    if (!list.IsArray() || !diagnostics.empty()) {
        Kelvane::Log::ServerError("%s is damaged: its waiting NPCs are not restored.", path.c_str());
        return 0;
    }
    std::vector<Kelvane::Json> records;
    for (const Kelvane::Json& record : list.Elements()) records.push_back(record);
    return m_npcs->AdoptOrphanRecords(records);
}

void ServerNpcs::CreateDrop(int32_t itemId, int32_t count, double x, double y, double speedX, double speedY)
{
    if (m_services.drops) m_services.drops->Drops().CreateDrop(itemId, count, 0, x, y, speedX, speedY);
}

void ServerNpcs::CreateOrb(bool isMana, int32_t amount, double x, double y, double speedX, double speedY)
{
    // CreateServerOrb takes the speeds first, then the amount, then the position, unlike this
    // method; swapped doubles would compile without a word.
    if (m_services.orbs) m_services.orbs->Orbs().CreateServerOrb(isMana, speedX, speedY, amount, x, y);
}

void ServerNpcs::DamageTip(int32_t damage, bool critical, double x, double y)
{
    if (m_services.orbs) m_services.orbs->Tips().AddNumber(TipNS::TIP_DAMAGE, damage, critical, x, y);
}

void ServerNpcs::PlaySound(int32_t soundId, double x, double y, bool onScreenOnly)
{
    PlaySoundAt(m_services.sounds, x, y, soundId, onScreenOnly);
}

void ServerNpcs::Effect(int32_t kind, int32_t i1, int32_t i2, double d1, double d2, int32_t i3, double x, double y)
{
    if (m_services.effects) m_services.effects->Add(kind, i1, i2, d1, d2, i3, 0, x, y);
}

void ServerNpcs::SaveChunkEntities(WorldNS::ChunkBuffer& buffer, bool removing)
{
    // The records are collected afresh for this save, so a mark left by RestoreChunkEntities has
    // done its work.
    m_unsavedChunks.erase({buffer.cx, buffer.cy});
    if (m_services.next) m_services.next->SaveChunkEntities(buffer, removing);
    buffer.savedNpcs = m_npcs->CollectForChunk(buffer.cx, buffer.cy, removing);
}

void ServerNpcs::DropChunkEntities(int32_t cx, int32_t cy)
{
    // The mark leaves with the chunk; left behind, it would alter the stamp of a later load of the
    // same chunk.
    m_unsavedChunks.erase({cx, cy});
    if (m_services.next) m_services.next->DropChunkEntities(cx, cy);
    // Its file holds them as they are: they leave with the chunk, waiting records too.
    m_npcs->DropChunk(cx, cy);
}

void ServerNpcs::RestoreChunkEntities(const WorldNS::ChunkBuffer& buffer)
{
    if (m_services.next) m_services.next->RestoreChunkEntities(buffer);
    // NPCs that came over the chunk while it was away (waiting records, walkers not yet retired)
    // are in no file of it: the chunk must not count as saved, or an unload that finds it
    // unchanged would drop them.
    if (!m_npcs->CollectForChunk(buffer.cx, buffer.cy, false).empty()) m_unsavedChunks.insert({buffer.cx, buffer.cy});
    // Adopted only after the test above: the other way round, the chunk's own saved NPCs would be
    // found there and mark it as unsaved.
    NpcNS::AdoptChunkNpcs(*m_npcs, buffer.savedNpcs, buffer.cx, buffer.cy);
}

uint64_t ServerNpcs::ChunkEntityStamp(int32_t cx, int32_t cy)
{
    const uint64_t next = m_services.next ? m_services.next->ChunkEntityStamp(cx, cy) : 0;
    // The records as a save would write them: an NPC that moved, changed or left changes it.
    const std::vector<Kelvane::Json> records = m_npcs->CollectForChunk(cx, cy, false);
    // Over a chunk without NPCs the stamp is the next keeper's alone.
    uint64_t stamp = next;
    if (!records.empty()) {
        m_stampBytes.Clear();
        for (const Kelvane::Json& record : records) Kelvane::FlatJson::Write(record, m_stampBytes);
        const std::string_view bytes(reinterpret_cast<const char*>(m_stampBytes.Data()), m_stampBytes.Count());
        // The product wraps modulo 2^64, and the 1 is added before the exclusive or. So even a
        // hash of 0 changes the stamp: 0 * factor + 1 = 1, and a next stamp of 5 becomes 5 ^ 1 =
        // 4.
        stamp ^= std::hash<std::string_view>()(bytes) * 0x9E3779B97F4A7C15ull + 1;
    }
    // The stamp taken as the chunk joins stands for its file: one that lacks NPCs now over it
    // differs from every later stamp, so the chunk is saved.
    if (m_unsavedChunks.erase({cx, cy}) != 0) stamp ^= 0xA5A5A5A5A5A5A5A5ull;
    // The mark was erased as it was used, so it alters one stamp only: with nothing moved, the
    // first call gives S ^ constant and the second plain S, and the two differ.
    return stamp;
}

void CollectSpawnSessions(SessionNS::SessionServer& sessions, std::vector<NpcNS::SpawnSession>& out)
{
    out.clear();
    sessions.ForEachSession([&](SessionNS::Session& s) {
        NpcNS::SpawnSession spawn;
        const PlayerNS::Entity* player = sessions.PlayerOf(s);
        // Sessions that are not ready still get an entry, which keeps the list in step with the
        // session collection. Ready also needs biomeUpdate to be 0 and a player who is not dying.
        spawn.ready = s.IsInGame() && !s.IsRequestClose() && s.biomeUpdate == 0 && player != nullptr && !player->dying;
        spawn.playerSpeedX = player != nullptr ? player->spx : 0.0;
        const WorldNS::ViewRect& v = s.view.clientView;
        spawn.vx = v.x;
        spawn.vy = v.y;
        spawn.vw = v.w;
        spawn.vh = v.h;
        spawn.inset = s.view.clientViewValue;
        spawn.biomeId = s.biomeId;
        out.push_back(spawn);
    });
}

bool ServerNpcs::InteractWithNpc(PlayerNS::Entity& player, int32_t slot, NpcNS::Entity& npc, int32_t kind)
{
    if (m_services.players == nullptr) return false;
    // Only DONE answers true; every other result reads as a refusal.
    return NpcNS::InteractWithNpc(*m_services.players, *m_npcs, NpcNS::InteractionIds::FromWellKnown(), player.entityID,
                                  slot, npc.entityID, kind) == NpcNS::InteractionResult::DONE;
}

void ServerNpcs::RunDeathRoutine(NpcRoutine routine, NpcNS::Entity& npc) { m_ai->RunRoutine(routine, npc); }

void ServerNpcs::RunOnKilled(NpcNS::Entity& npc, bool quiet)
{
    // Both kill hooks go through RunKillHook, whose second argument picks the hook: false here,
    // true for the loot.
    if (m_services.scripts && npc.scripts) m_services.scripts->RunKillHook(npc, false, quiet);
}

void ServerNpcs::RunOnLoot(NpcNS::Entity& npc, bool quiet)
{
    if (m_services.scripts && npc.scripts) m_services.scripts->RunKillHook(npc, true, quiet);
}

void ServerNpcs::RunKillNpcHooks(PlayerNS::Entity& player, NpcNS::Entity& npc)
{
    if (!m_services.players) return;
    m_services.players->RunKillNpcHooks(player.entityID, npc);
    // The hooks may have ended the player: the kill counts only for one still live.
    if (PlayerNS::Entity* live = m_services.players->ResolveLive(player.entityID))
        PlayerNS::Advancements::FireKill(*live, npc.id, npc.IsEnemy(), m_services.players->GetSessionLinks());
}

void ServerNpcs::RunOnHitByNpc(PlayerNS::Entity& player, NpcNS::Entity& npc)
{
    if (m_services.players) m_services.players->RunOnHitByNpc(player, npc);
}

int32_t ServerNpcs::LiveNpcType(const UNIQUE_ENTITY& handle)
{
    const NpcNS::Entity* npc = m_npcs->Resolve(handle);
    // The condition covers the whole chain: a stale handle, a killed NPC and a type id below 1 all
    // give 0.
    return npc != nullptr && !npc->HasState(EntityNS::STATE_KILLED) && npc->id > 0 ? npc->id : 0;
}

void ServerNpcs::SendAwayHostilesAround(double centreX, double centreY, double radius)
{
    // Written as !(radius > 0.0) so that a NaN radius is refused too. A NaN centre would make the
    // distance test below false for every NPC and send away all hostiles, bosses aside.
    if (!std::isfinite(centreX) || !std::isfinite(centreY) || !(radius > 0.0)) return;
    m_npcs->ForEachLive([&](NpcNS::Entity& npc) {
        if (!npc.IsEnemy() || npc.isBoss || npc.HasState(EntityNS::STATE_KILLED)) return;
        const double dx = npc.x + npc.width / 2.0 - centreX, dy = npc.y + npc.height / 2.0 - centreY;
        // Measured from the middle of the NPC's box, with the rim included: an NPC at x 100 with
        // width 40 has its middle at 120; from centreX 90 dx is 30, and with dy 40 the sum is
        // 2500, which a radius of 50 still takes in.
        if (dx * dx + dy * dy > radius * radius) return;
        // A script's quiet kill: removed at its update, no loot, no death routine.
        npc.killRequest = 1;
        npc.killedByStrike = 0;
    });
}
