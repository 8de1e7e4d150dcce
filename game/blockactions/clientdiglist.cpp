/*
 * Advances the local player's digs one tick at a time. Update opens or refreshes a record, Tick
 * adds its speed to its progress and publishes crack stages, and SendChanges reports what the
 * record has come to. Tick leaves each record marked stopped, so a dig goes on only if Update runs
 * again before the next Tick, which erases stopped and finished records. SendChanges therefore
 * belongs after Update and before that next Tick, or a finish is erased unreported.
 */
#include "blockactions/clientdiglist.h"

#include <algorithm>

#include "blocks/blockdata.h"
#include "world/worldmap.h"

bool ClientDigList::HasBlock(int32_t x, int32_t y, bool front)
{
    const WorldNS::Unit* u = m_map.Chunks().FindUnit(x, y);
    return u && (front ? u->HasFront() : u->HasWall());
}

void ClientDigList::Update(int32_t slot, int32_t x, int32_t y, bool front, float speed, int32_t silkTouch,
                           int32_t fortune)
{
    for (DigProgressRecord& r : m_records) {
        // Unit and layer alone identify a dig, so a change of tool or speed keeps the progress
        // made so far.
        if (!r.Is(x, y, front)) continue;
        r.stopped = 0;
        if (r.speed != speed || r.silkTouch != silkTouch || r.fortune != fortune || r.slot != slot) {
            r.speed = speed;
            r.silkTouch = silkTouch;
            r.fortune = fortune;
            r.slot = slot;
            r.changed = 1;
        }
        return;
    }
    // A script that asks for many units at once keeps only the first few.
    if (m_records.size() >= static_cast<size_t>(MAX_RECORDS)) return;
    DigProgressRecord r;
    r.slot = slot;
    r.x = x;
    r.y = y;
    r.front = front ? 1 : 0;
    r.speed = speed;
    r.silkTouch = silkTouch;
    r.fortune = fortune;
    r.changed = 1;
    m_records.push_back(r);
}

// The record may name any unit a front covers, so the origin is looked up first; if that fails,
// nothing is removed and the hook stays silent.
void ClientDigList::PredictRemoval(DigProgressRecord& r)
{
    if (r.front) {
        int ox = r.x, oy = r.y;
        if (!m_map.ResolveFrontOrigin(ox, oy)) return;
        m_map.RemoveFront(ox, oy);
        if (m_removed) m_removed(ox, oy, true);
    } else {
        m_map.RemoveWall(r.x, r.y);
        if (m_removed) m_removed(r.x, r.y, false);
    }
}

void ClientDigList::Tick()
{
    for (int layer = 0; layer < 2; ++layer) {
        const bool front = layer == 0;
        std::vector<CrackEntry>& list = m_cracks[static_cast<size_t>(layer)];
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [&](const CrackEntry& e) { return e.stage == 0 || !HasBlock(e.x, e.y, front); }),
                   list.end());
    }
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [](const DigProgressRecord& r) { return r.stopped || r.finished; }),
                    m_records.end());
    for (DigProgressRecord& r : m_records) {
        const bool front = r.front != 0;
        // A unit that has lost its block gains no progress, and its record waits for the pruning
        // above.
        if (HasBlock(r.x, r.y, front)) {
            const WorldNS::Unit* u = m_map.Chunks().FindUnit(r.x, r.y);
            const int id = static_cast<int>(front ? u->FrontID() : u->WallID());
            const int32_t hardness = m_map.Block(id).hardness;
            // With speed 2.5 and hardness 10 the stages run 2, 3, 4, and the fourth tick reaches
            // 10 and finishes.
            r.progress += r.speed;
            r.stage = DigCrackStage(r.progress, hardness);
            if (r.progress >= static_cast<float>(hardness)) {
                r.finished = 1;
                // Stage 0 differs from any crack already published, so the comparison below takes
                // that crack away.
                r.stage = 0;
                PredictRemoval(r);
            }
        }
        if (r.stage != r.sentStage) {
            r.sentStage = r.stage;
            SetCrackStage(r.x, r.y, front, r.stage);
        }
        r.stopped = 1;
    }
}

void ClientDigList::SendChanges()
{
    if (!m_sender) return;
    for (const DigProgressRecord& r : m_records) {
        DigPacket p;
        p.x = r.x;
        p.y = r.y;
        p.front = r.front != 0;
        // Tick marks finished records stopped as well, so finished has to be tested first or the
        // server would hear of a stop instead.
        if (r.finished)
            p.mode = DigPacket::FINISHED;
        else if (r.stopped)
            p.mode = DigPacket::STOP;
        else if (r.changed) {
            p.mode = DigPacket::UPDATE;
            p.slot = r.slot;
            p.speed = r.speed;
            p.silkTouch = r.silkTouch;
            p.fortune = r.fortune;
        } else
            continue;
        m_sender(p);
    }
}

void ClientDigList::SetCrackStage(int32_t x, int32_t y, bool front, int32_t stage)
{
    stage = std::max(0, std::min(stage, 5));
    std::vector<CrackEntry>& list = m_cracks[front ? 0 : 1];
    for (size_t k = 0; k < list.size(); ++k) {
        if (list[k].x != x || list[k].y != y) continue;
        if (stage == 0)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
        else
            list[k].stage = stage;
        return;
    }
    // A full layer still updates and removes the cracks it has; only new units are turned away.
    if (stage > 0 && list.size() < MAX_CRACKS) list.push_back(CrackEntry{x, y, stage});
}

int32_t ClientDigList::CrackAt(int32_t x, int32_t y, bool front) const
{
    for (const CrackEntry& e : Cracks(front))
        if (e.x == x && e.y == y) return e.stage;
    return 0;
}

// Forgets the digs without reporting them: no STOP goes out and the removed hook does not run.
void ClientDigList::Clear()
{
    m_records.clear();
    m_cracks[0].clear();
    m_cracks[1].clear();
}
