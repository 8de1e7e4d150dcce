// Long random sequences of store operations checked against a plain model after every flush:
// records moving between archetypes, chunks filling and emptying, slots being reused and links
// being cut must never lose or mix up an entity's components, values or parent.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "ecs/kvecsentitymanager.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using ECS::ComponentID;
using ECS::Entity;

namespace {

// What the store should hold for one entity, kept in the simplest form. Children are not stored
// here; they are worked out from the parent fields when checking.
struct ModelEntity {
    uint8_t mask = 1;          // committed kinds (bit n = id n)
    uint8_t pendingRemove = 0; // removed since the last flush
    bool dead = false;
    double x = 0;
    int32_t gravity = 0;
    Entity parent;
};

// Runs each random operation on the real store and on the model together. An entity marked dead
// stays in m_live until the flush, so it can still be picked, and operations on entities awaiting
// removal are tried too. Check runs only in Flush, when the two sides must agree again.
class ModelRun {
public:
    explicit ModelRun(uint32_t seed) : m_rng(seed) {}

    void Step()
    {
        // Creating has two of the ten numbers and destroying one, so the population tends to grow;
        // a flush comes about once in ten steps.
        switch (Below(10)) {
        case 0: case 1: Create(); break;
        case 2: AddKind(); break;
        case 3: RemoveKind(); break;
        case 4: Destroy(); break;
        case 5: SetValues(); break;
        case 6: Link(); break;
        case 7: Unlink(); break;
        case 8: UseStaleHandle(); break;
        default: Flush(); break;
        }
    }

    void Flush()
    {
        m.Flush();
        std::vector<Entity> gone;
        for (auto& [index, e] : m_live)
            if (e.dead) gone.push_back(Handle(index));
        // The handles were collected first because erasing from m_live during its own loop would
        // break the iteration. Children of a destroyed entity become roots, so their parent is
        // cleared before the entry goes; WorldX would otherwise look up a missing index.
        for (const Entity& g : gone) {
            for (auto& [index, e] : m_live)
                if (e.parent == g) e.parent = Entity::Invalid();
            m_live.erase(g.index);
            m_stale.push_back(g);
        }
        for (auto& [index, e] : m_live) {
            e.mask = static_cast<uint8_t>(e.mask & ~e.pendingRemove);
            e.pendingRemove = 0;
        }
        Check();
    }

    int Created() const { return m_created; }
    int Slots() const { return m.GetElementCount(); }

private:
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(m_rng() % n); }
    Entity Handle(uint32_t index) const { return m_handles.at(index); }
    bool PickLive(uint32_t& index)
    {
        if (m_live.empty()) return false;
        auto it = m_live.begin();
        std::advance(it, Below(static_cast<uint32_t>(m_live.size())));
        index = it->first;
        return true;
    }

    void Create()
    {
        // Bit 0, the Transform, is forced on. A draw of 6 becomes 7: Transform, Gravity and the
        // kind with id 2.
        const uint8_t bits = static_cast<uint8_t>(Below(256) | 1u);
        const Entity e = m.AddEntity(ECS::ArchetypeMask::FromBits(bits));
        ModelEntity model;
        model.mask = bits;
        model.x = static_cast<double>(Below(1000));
        m.GetComponent<ECS::TransformComponent>(e)->SetPosition(Vector3T<double>(model.x, 0, 0));
        // A slot given out while the model still counts its entity as present would put two
        // entities behind one index.
        ASSERT_EQ(m_live.count(e.index), 0u);
        m_live[e.index] = model;
        m_handles[e.index] = e;
        ++m_created;
    }

    void AddKind()
    {
        uint32_t index;
        if (!PickLive(index)) return;
        ModelEntity& e = m_live[index];
        // The bit is drawn first and its position is the kind's id: bit 8 gives id 3.
        const uint8_t bit = static_cast<uint8_t>(1u << Below(8));
        m.AddComponent(Handle(index), static_cast<ComponentID>(__builtin_ctz(bit)));
        // Adding cancels a removal since the last flush; a kind already there keeps its values.
        e.pendingRemove = static_cast<uint8_t>(e.pendingRemove & ~bit);
        // A kind waiting for removal is still in mask, so adding it again skips this branch and
        // its value stays; a truly new Gravity starts at 0.
        if (!(e.mask & bit)) {
            e.mask |= bit;
            if (bit == 2) e.gravity = 0;
        }
    }

    void RemoveKind()
    {
        uint32_t index;
        if (!PickLive(index)) return;
        const uint32_t id = Below(8);
        m.RemoveComponent(Handle(index), static_cast<ComponentID>(id));
        // Id 0 is the Transform, whose removal the store ignores. For other kinds absent from mask
        // the extra bit does no harm, as the flush clears it from a mask without it.
        if (id != 0) m_live[index].pendingRemove |= static_cast<uint8_t>(1u << id);
    }

    void Destroy()
    {
        uint32_t index;
        if (!PickLive(index)) return;
        m.RemoveEntity(Handle(index));
        m_live[index].dead = true;
    }

    void SetValues()
    {
        uint32_t index;
        if (!PickLive(index)) return;
        ModelEntity& e = m_live[index];
        e.x = static_cast<double>(Below(1000));
        m.GetComponent<ECS::TransformComponent>(Handle(index))->SetPosition(Vector3T<double>(e.x, 0, 0));
        if (e.mask & 2) {
            e.gravity = static_cast<int32_t>(Below(1000));
            m.GetComponent<ECS::GravityComponent>(Handle(index))->values[0] = e.gravity;
        }
    }

    bool IsAncestorOrSelf(const Entity& a, Entity of) const
    {
        for (; !of.IsInvalid(); of = m_live.at(of.index).parent)
            if (of == a) return true;
        return false;
    }

    void Link()
    {
        uint32_t p, c;
        if (!PickLive(p) || !PickLive(c)) return;
        const Entity parent = Handle(p), child = Handle(c);
        if (parent == child) {
            m.AddChild(parent, child);
            return;
        }
        // Linking child under parent makes a cycle when child already stands above parent, so the
        // walk starts at parent and looks for child.
        if (IsAncestorOrSelf(child, parent)) {
            EXPECT_THROW(m.AddChild(parent, child), Exception);
            return;
        }
        m.AddChild(parent, child);
        m_live[c].parent = parent;
    }

    void Unlink()
    {
        uint32_t c;
        if (!PickLive(c)) return;
        if (Below(2) == 0) {
            m.RemoveChildFromParent(Handle(c));
            m_live[c].parent = Entity::Invalid();
        } else {
            m.RemoveAllChild(Handle(c));
            for (auto& [index, e] : m_live)
                if (e.parent == Handle(c)) e.parent = Entity::Invalid();
        }
    }

    void UseStaleHandle()
    {
        if (m_stale.empty()) return;
        const Entity s = m_stale[Below(static_cast<uint32_t>(m_stale.size()))];
        m.RemoveEntity(s);
        m.AddComponent(s, ComponentID::Camera);
        m.RemoveComponent(s, ComponentID::Camera);
        EXPECT_EQ(m.GetComponent<ECS::TransformComponent>(s), nullptr);
    }

    double WorldX(Entity e) const
    {
        double x = 0;
        for (; !e.IsInvalid(); e = m_live.at(e.index).parent) x += m_live.at(e.index).x;
        return x;
    }

    void Check()
    {
        for (const Entity& s : m_stale) ASSERT_FALSE(m.IsAlive(s)) << s.index;
        std::map<uint32_t, std::vector<Entity>> children;
        for (const auto& [index, e] : m_live) {
            const Entity h = Handle(index);
            ASSERT_TRUE(m.IsAlive(h)) << index;
            for (int id = 0; id < 8; ++id)
                ASSERT_EQ(m.HasComponent(h, static_cast<ComponentID>(id)), ((e.mask >> id) & 1) != 0)
                    << "entity " << index << " kind " << id;
            Transform& t = *m.GetComponent<ECS::TransformComponent>(h);
            ASSERT_EQ(t.GetPosition().x, e.x) << index;
            // Exact comparison works because the positions are whole numbers below 1000 and
            // nothing is rotated or scaled, so the sums carry no rounding.
            ASSERT_EQ(t.GetWorldPosition().x, WorldX(h)) << index;
            if (e.mask & 2) {
                ASSERT_EQ(m.GetComponent<ECS::GravityComponent>(h)->values[0], e.gravity) << index;
            }
            ASSERT_EQ(m.GetParent(h), e.parent) << index;
            if (!e.parent.IsInvalid()) children[e.parent.index].push_back(h);
        }
        for (const auto& [index, e] : m_live) {
            const ArrayList<Entity>& list = m.GetChildren(Handle(index));
            const std::vector<Entity>& expected = children[index];
            // The order is not compared: the model gathers children by index, while the store may
            // list them in link order. Equal counts and membership are enough.
            ASSERT_EQ(list.Count(), static_cast<int>(expected.size())) << index;
            for (const Entity& c : expected) ASSERT_TRUE(list.Contains(c)) << index;
        }
        // Every record of every archetype names a live entity whose element points back at it.
        size_t records = 0;
        for (int slot = 0; slot < m.GetArchetypeSlotCount(); ++slot) {
            ECS::Archetype* a = m.GetArchetype(slot);
            if (a == nullptr) continue;
            ASSERT_GT(a->GetTotal(), 0u);
            for (uint32_t r = 0; r < a->GetTotal(); ++r) {
                const Entity e = a->GetEntity(r);
                ASSERT_TRUE(m.IsAlive(e));
                ASSERT_EQ(m.GetElement(e.index).location.slot, r);
                ASSERT_EQ(m.GetElement(e.index).location.archetypeIndex, static_cast<uint32_t>(slot));
                ASSERT_EQ(a->GetMask().Bits(), m_live.at(e.index).mask);
            }
            records += a->GetTotal();
        }
        // Each record names a live entity whose element points back at that very record, so no
        // entity can be counted twice; an equal total then means that none lacks a record.
        ASSERT_EQ(records, m_live.size());
    }

    ECS::EntityManager m;
    std::mt19937 m_rng;
    std::map<uint32_t, ModelEntity> m_live;
    std::map<uint32_t, Entity> m_handles;
    std::vector<Entity> m_stale;
    int m_created = 0;
};

} // namespace

TEST(EntityStoreModel, RandomOperationSequencesKeepEveryEntityIntact)
{
    // Long enough that more than EntityManager::kMinFreeIndices entities are destroyed, so their
    // slots are handed out again.
    for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(seed);
        ModelRun run(seed);
        for (int step = 0; step < 15000; ++step) {
            run.Step();
            // A failed ASSERT returns only from the function it stands in, so the loop has to stop
            // the run itself.
            if (::testing::Test::HasFatalFailure()) return;
        }
        run.Flush();
        // Without reuse, each creation would take its own slot and the two numbers would be equal.
        EXPECT_LT(run.Slots(), run.Created()) << "slots were reused";
    }
}
