/*
 * Runs the server's orbs: creation, ageing, the pull toward players, the packets to sessions,
 * collection and the chunk records. Tick moves the orbs and rebuilds their locator, which
 * SyncToSessions and CollectTouching then search, so both depend on the last rebuild. The searches
 * share the scratch list m_results; none may start while another's results are being walked.
 * Collection just marks an orb, and its next UpdateOrb takes it out of the table.
 */
#include "orbs/orbserver.h"

#include <cmath>
#include <exception>
#include <string>

#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "orbs/orbpackets.h"
#include "orbs/orbrecords.h"
#include "players/player.h"
#include "players/playerentity.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/unit.h"

namespace ExperienceNS {

using Kelvane::Log;

namespace {

constexpr double ORB_CHUNK_PIXELS = WorldNS::CHUNK_UNITS * WorldNS::UNIT_PIXELS;

// The comparisons are strict, so boxes that merely share an edge do not touch: with a at x 0 and
// 16 wide, b at x 16 fails on 16 < 16.
bool BoxesTouch(const EntityNS::Active& a, const EntityNS::Active& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

} // namespace

ExperienceServer::ExperienceServer(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider,
                                   PlayerNS::Player& players)
    : Experience(true, &collider), m_chunks(chunks), m_entityCollider(collider), m_players(players)
{
}

ExperienceServer::~ExperienceServer() = default;

template <class F>
void ExperienceServer::ForEachInUse(F&& f)
{
    for (int32_t i = m_table.Head(); i != -1;) {
        const auto& entry = m_table.EntryAt(i);
        // Read before the call, because f may remove the orb, as SaveChunkOrbs does, and the
        // entry's link may change with it.
        const int32_t next = entry.next;
        if (entry.alive && entry.object != nullptr &&
            (entry.state == EntityNS::ENTRY_ADDED || entry.state == EntityNS::ENTRY_LIVE))
            f(*entry.object);
        i = next;
    }
}

Entity* ExperienceServer::CreateServerOrb(bool isMana, double speedX, double speedY, int32_t amount, double x, double y)
{
    if (amount < 1 || !std::isfinite(x) || !std::isfinite(y)) return nullptr;
    if (!std::isfinite(speedX)) speedX = 0.0;
    if (!std::isfinite(speedY)) speedY = 0.0;
    return &Create(false, isMana, amount, x, y, speedX, speedY);
}

// ---- the tick ----------------------------------------------------------------------------------

void ExperienceServer::Tick()
{
    // UpdateAI sets the speeds, the sub-steps and the free move, so it runs before the sweep in
    // Update. The locator is rebuilt in between, from the places the free move reached.
    Prepare();
    UpdateAI();
    RebuildLocator();
    Update();
}

void ExperienceServer::UpdateAI()
{
    ForEachLive([this](Entity& orb) {
        if (orb.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        UpdateOrb(orb);
        CountTick(orb);
        // A frozen orb takes no sub-steps either: they would replay an old path.
        if (orb.HasControl(EntityNS::CONTROL_OUT_OF_LOADED)) orb.subSteps = 0;
    });
    // The second movement pass: the free move the sweep then corrects. An orb whose area is not
    // loaded stands still.
    ForEachLive([](Entity& orb) {
        if (orb.HasControl(EntityNS::CONTROL_INACTIVE | EntityNS::CONTROL_OUT_OF_LOADED)) return;
        orb.FreeStep();
    });
}

void ExperienceServer::UpdateOrb(Entity& orb)
{
    // An experience orb still lives at age 2000 and goes at 2001, a mana orb at 501.
    if (orb.time > LifetimeOf(orb) || orb.collected) {
        Remove(orb);
        return;
    }
    const bool loaded = m_entityCollider.IsAreaLoaded(orb);
    orb.SetControl(EntityNS::CONTROL_OUT_OF_LOADED, !loaded);
    // A frozen orb keeps its speed, target and pull, yet UpdateAI still counts its age, so it can
    // expire while its area is not loaded.
    if (!loaded) return;
    // Copied before the two steps that may change target, so that SyncToSessions can tell a change
    // made this tick.
    orb.lastTarget = orb.target;
    if (orb.target.entityID != 0 && ResolvePlayer(orb.target) == nullptr) orb.target = UNIQUE_ENTITY();
    // The search goes by the orb's own age: at age 0 it searches at once, and orbs made on
    // different ticks need not search together. In between, a target that still resolves is kept,
    // even outside the square.
    if (orb.time % SEARCH_PERIOD == 0) FindTarget(orb);
    StepMotion(orb, ResolvePlayer(orb.target));
}

PlayerNS::Entity* ExperienceServer::ResolvePlayer(const UNIQUE_ENTITY& handle) const
{
    return handle.entityID != 0 ? m_players.Resolve(handle) : nullptr;
}

void ExperienceServer::FindTarget(Entity& orb)
{
    const double cx = orb.CentreX(), cy = orb.CentreY();
    m_chunks.SearchByRect(WorldNS::LOCATOR_PLAYER, m_results, TARGET_SEARCH, TARGET_SEARCH, cx - TARGET_SEARCH / 2,
                          cy - TARGET_SEARCH / 2);
    // The nearest living player whose box the square touches; the first of equals wins.
    UNIQUE_ENTITY best;
    double bestDistance = 10000000.0;
    for (WorldNS::LocatorHandle key : m_results) {
        const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
        PlayerNS::Entity* player = m_players.Resolve(handle);
        if (player == nullptr || player->dying) continue;
        const double d = std::hypot(player->x + player->width / 2 - cx, player->y + player->height / 2 - cy);
        // Negated so that a NaN distance is skipped as well. With distances 50, 30 and 30 the
        // second player stays the best.
        if (!(d < bestDistance)) continue;
        best = handle;
        bestDistance = d;
    }
    // Stored even when nobody was found: {0, 0} makes StepMotion end the pull. A switch to another
    // player leaves pullTicks alone, so the pull carries on at its strength.
    orb.target = best;
}

void ExperienceServer::RebuildLocator() { EntityNS::RebuildLocator(m_chunks, WorldNS::LOCATOR_EXPERIENCE, *this); }

void ExperienceServer::SyncToSessions(SyncHost& host)
{
    host.CollectOrbSessions(m_sessions);
    for (const SyncSession& s : m_sessions) {
        if (s.known == nullptr) continue;
        EntityNS::KnownEntityTable& known = *s.known;
        // What the client held before counts as unseen until MarkKnown meets it in this pass; the
        // records left over at the end are the orbs that get a remove packet.
        known.BeginPass();
        m_chunks.SearchByRect(WorldNS::LOCATOR_EXPERIENCE, m_results, s.view.w * 16, s.view.h * 16, s.view.x * 16.0,
                              s.view.y * 16.0);
        for (WorldNS::LocatorHandle key : m_results) {
            Entity* orb = Resolve(EntityNS::EntityOfLocatorHandle(key));
            if (orb == nullptr) continue;
            const EntityNS::KnownEntityTable::Record* before = known.Get(orb->entityID);
            // A record of another orb that held the same index also needs the creation: the
            // client replaces the copy it holds for the index.
            const bool fresh = before == nullptr || before->state != EntityNS::KnownEntityTable::KNOWN ||
                               before->uniqueID != orb->uniqueID;
            // Seen twice in one pass (the view spans two chunks' grids): sent once.
            if (before != nullptr && before->state == EntityNS::KnownEntityTable::SEEN && before->uniqueID == orb->uniqueID)
                continue;
            if (fresh) {
                // The creation goes ahead of the state, because the client ignores a state packet
                // for an index it has no copy of.
                WriteCreate(*orb, host.BeginOrbPacket(s, PACKET_CREATE));
                host.EndOrbPacket(s);
            }
            if (known.MarkKnown(orb->entityID, orb->uniqueID) == nullptr) continue;
            const bool standChanged = ((orb->stateBits ^ orb->previous.stateBits) & EntityNS::STATE_STAND) != 0;
            // The creation carries neither target nor pull, so a pulled orb the session has just
            // met needs its state as well. As attracted stays set, an orb once pulled is sent on
            // each pass; one that just falls is left to the client's own step until it lands or
            // leaves the ground.
            if (orb->lastTarget != orb->target || orb->attracted || standChanged) {
                WriteState(*orb, host.BeginOrbPacket(s, PACKET_SYNC));
                host.EndOrbPacket(s);
            }
        }
        known.ForEachUnseen([&](int32_t index) {
            WriteRemove(index, host.BeginOrbPacket(s, PACKET_REMOVE));
            host.EndOrbPacket(s);
        });
    }
}

// ---- collection ----------------------------------------------------------------------------------

int32_t ExperienceServer::CollectTouching(PlayerNS::Entity& player, std::vector<Taken>& out)
{
    if (player.dying) return 0;
    m_chunks.SearchByRect(WorldNS::LOCATOR_EXPERIENCE, m_results, player.width, player.height, player.x, player.y);
    int32_t taken = 0;
    for (WorldNS::LocatorHandle key : m_results) {
        Entity* orb = Resolve(EntityNS::EntityOfLocatorHandle(key));
        // A second player touching the orb in the same tick finds it collected already.
        if (orb == nullptr || orb->collected || !BoxesTouch(*orb, player)) continue;
        // The mark also covers an orb listed twice in the results, which would otherwise be handed
        // out twice. The orb itself stays in the table until the next tick.
        orb->collected = true;
        out.push_back(Taken{orb->isMana, orb->amount, orb->CentreX(), orb->CentreY()});
        ++taken;
    }
    return taken;
}

// ---- chunk records -------------------------------------------------------------------------------

void ExperienceServer::SaveChunkOrbs(int32_t cx, int32_t cy, bool removing, std::vector<Kelvane::Json>& out)
{
    const double left = static_cast<double>(cx) * ORB_CHUNK_PIXELS;
    const double top = static_cast<double>(cy) * ORB_CHUNK_PIXELS;
    unsigned lost = 0;
    // Orbs made this tick are not live yet but belong to the chunk all the same; a collected orb
    // has been given and is not kept.
    ForEachInUse([&](Entity& orb) {
        const double x = orb.CentreX(), y = orb.CentreY();
        // Half-open bounds give an orb on a border to one chunk: x equal to left belongs here, x
        // equal to the right border belongs to the next.
        if (!(x >= left && x < left + ORB_CHUNK_PIXELS && y >= top && y < top + ORB_CHUNK_PIXELS)) return;
        if (!orb.collected && orb.time <= LifetimeOf(orb)) {
            if (out.size() < MAX_CHUNK_RECORDS) out.push_back(WriteJson(orb));
            else ++lost;
        }
        // Reached by collected, expired and surplus orbs too, so that they leave with the chunk
        // although no record was written for them.
        if (removing) Remove(orb);
    });
    if (lost > 0) Log::ServerWarn("Chunk(%d,%d): %u experience orbs were not saved.", cx, cy, lost);
}

int32_t ExperienceServer::RestoreChunkOrbs(int32_t cx, int32_t cy, const std::vector<Kelvane::Json>& records)
{
    const double left = static_cast<double>(cx) * ORB_CHUNK_PIXELS;
    const double top = static_cast<double>(cy) * ORB_CHUNK_PIXELS;
    int32_t made = 0;
    unsigned skipped = 0;
    std::string why;
    for (size_t i = 0; i < records.size(); ++i) {
        if (i >= MAX_CHUNK_RECORDS) {
            // The rest is counted in one go: 5 records past the limit add 5, and the loop ends.
            skipped += static_cast<unsigned>(records.size() - MAX_CHUNK_RECORDS);
            break;
        }
        SavedOrb saved;
        if (!ReadJson(records[i], saved, why)) {
            Log::ServerWarn("Chunk(%d,%d): saved experience orb %zu is refused: %s.", cx, cy, i, why.c_str());
            ++skipped;
            continue;
        }
        // A centre outside the chunk (a file edited by hand) is brought to its edge: the orb is
        // kept, in the chunk whose file holds it.
        double x = saved.centerX, y = saved.centerY;
        // The right border belongs to the next chunk, hence the step back of 1 pixel. A record
        // without a centre reads as 0: chunk 3 puts it on its left edge, chunk -2 a pixel inside
        // its right border.
        if (!(x >= left)) x = left;
        if (!(x < left + ORB_CHUNK_PIXELS)) x = left + ORB_CHUNK_PIXELS - 1;
        if (!(y >= top)) y = top;
        if (!(y < top + ORB_CHUNK_PIXELS)) y = top + ORB_CHUNK_PIXELS - 1;
        // Live at once, unlike the orbs of CreateServerOrb, and at rest, as the record holds no
        // speed.
        Entity& orb = Create(true, saved.isMana, saved.amount, x, y, 0.0, 0.0);
        // An age below 0 would lengthen the orb's life past its kind's.
        orb.time = saved.renderTime > 0 ? saved.renderTime : 0;
        ++made;
    }
    if (skipped > 0) Log::ServerWarn("Chunk(%d,%d): %u saved experience orbs could not be brought back.", cx, cy, skipped);
    return made;
}

} // namespace ExperienceNS
