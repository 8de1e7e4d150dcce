/*
 * Checks the entity store from handles to whole managers. New entities and added components wait
 * in a command buffer until Flush moves them into archetype records stored in chunks, and removals
 * take effect at that flush too, so the tests read the state before and after it. Element entries
 * map a handle's index to the current place, and the handle's version tells a slot's users apart.
 * Component pointers must be fetched again after a flush because records move. Cache and locator
 * counts are used to see whether removed components were released.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ecs/kvecsentitymanager.h"
#include "engine/ecs/kvscenetest.h"
#include "integrate/kvintegratedenv.h"
#include "support/kvtestutil.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using namespace Kelvane::ECS;
using KvSceneTest::Vector3Near;

namespace {

// Whether the address lies inside one of the archetype's records.
bool InArchetype(ECS::EntityManager& m, const Entity& e, const void* p)
{
    const ECS::EntityManager::Element& el = m.GetElement(e.index);
    // Mixed fails as well, so this can hold only after a flush has settled the entity into one
    // record.
    if (el.location.locationType != EntityLocation::LocationType::Archetype) return false;
    Archetype* a = m.GetArchetype(static_cast<int>(el.location.archetypeIndex));
    const unsigned char* record = a->GetRecord(el.location.slot);
    return p >= record && p < record + a->GetElementSize();
}

// The x position serves as a tag: reading it back through XOf after moves tells whether the handle
// still leads to its own components.
Entity MakeAt(ECS::EntityManager& m, double x, ArchetypeMask mask = {})
{
    const Entity e = m.AddEntity(mask);
    m.GetComponent<TransformComponent>(e)->SetPosition(Vector3T<double>(x, 0, 0));
    return e;
}

double XOf(ECS::EntityManager& m, const Entity& e) { return m.GetComponent<TransformComponent>(e)->GetPosition().x; }

} // namespace

TEST(EntityStore, HandlesCountUpFromTheFirstSlotAndVersion)
{
    ECS::EntityManager m;
    EXPECT_EQ(m.AddEntity(), Entity(0, 1));
    // The version counts across the whole manager, not for each slot, so slot 1 starts at version
    // 2 and slot 2 at version 3.
    EXPECT_EQ(m.AddEntity(), Entity(1, 2));
    const Entity third = m.AddEntity();
    m.Flush();
    m.RemoveEntity(Entity(0, 1));
    m.Flush();
    EXPECT_EQ(m.AddEntity(), Entity(3, 4)) << "a freed slot is not handed out again at once";
    EXPECT_EQ(third, Entity(2, 3));
}

TEST(EntityStore, ComponentsMoveFromTheBufferIntoRecordsKeepingTheirValues)
{
    ECS::EntityManager m;
    const Entity e = m.AddEntity(ArchetypeMask{ComponentID::Camera});
    EXPECT_EQ(m.GetElement(e.index).location.locationType, EntityLocation::LocationType::CommandBuffer);
    // The components can be fetched and written before any flush, but they live in the buffer, and
    // the pointers taken here are stale after the move.
    auto* buffered = m.GetComponent<TransformComponent>(e);
    ASSERT_NE(buffered, nullptr);
    buffered->SetPosition(Vector3T<double>(7, 8, 9));
    m.GetComponent<CameraComponent>(e)->SetFov(0.5f);
    EXPECT_FALSE(InArchetype(m, e, buffered));

    m.Flush();
    auto* placed = m.GetComponent<TransformComponent>(e);
    EXPECT_NE(placed, buffered);
    EXPECT_TRUE(InArchetype(m, e, placed));
    EXPECT_EQ(placed->GetPosition(), Vector3T<double>(7, 8, 9));
    EXPECT_EQ(m.GetComponent<CameraComponent>(e)->GetFov(), 0.5f);
    EXPECT_TRUE(placed->IsPlaced()) << "the locator link moved with the record";
    // The locator keeps the transform's address, so it has to be updated when the record moves;
    // otherwise lookups by location would reach the old buffer memory.
    EXPECT_EQ(m.GetTransformLocator().GetTransform(placed->GetLocation()), placed);

    // Adding a kind moves the record to another archetype; the values go along.
    m.AddComponent<MeshFilterComponent>(e);
    // Mixed means that the record still holds the Transform and Camera while the new MeshFilter
    // waits in the buffer.
    EXPECT_EQ(m.GetElement(e.index).location.locationType, EntityLocation::LocationType::Mixed);
    EXPECT_TRUE(m.HasComponent<MeshFilterComponent>(e));
    m.Flush();
    EXPECT_EQ(m.GetElement(e.index).location.locationType, EntityLocation::LocationType::Archetype);
    EXPECT_EQ(m.GetComponent<TransformComponent>(e)->GetPosition(), Vector3T<double>(7, 8, 9));
    EXPECT_EQ(m.GetComponent<CameraComponent>(e)->GetFov(), 0.5f);
    EXPECT_TRUE(InArchetype(m, e, m.GetComponent<MeshFilterComponent>(e)));
}

TEST(EntityStore, RemovingComponentsTakesEffectAtTheFlush)
{
    ECS::EntityManager m;
    const Entity e = m.AddEntity(ArchetypeMask{ComponentID::Camera, ComponentID::Gravity});
    m.Flush();
    m.GetComponent<CameraComponent>(e)->SetFov(0.25f);
    m.RemoveComponent<GravityComponent>(e);
    // Asking to remove the Transform is accepted without an error but has no effect, as the check
    // after the flush shows.
    m.RemoveComponent(e, ComponentID::Transform);
    m.RemoveComponent(e, ComponentID::Canvas); // not present: nothing to do
    EXPECT_TRUE(m.HasComponent<GravityComponent>(e)) << "still there until the flush";
    m.Flush();
    EXPECT_FALSE(m.HasComponent<GravityComponent>(e));
    EXPECT_EQ(m.GetComponent<GravityComponent>(e), nullptr);
    EXPECT_TRUE(m.HasComponent<TransformComponent>(e)) << "the Transform stays";
    EXPECT_EQ(m.GetComponent<CameraComponent>(e)->GetFov(), 0.25f);

    // A removal cancelled by adding again keeps the component as it was.
    m.RemoveComponent<CameraComponent>(e);
    // The pending removal is withdrawn instead of a new component being made, so the field of view
    // is still 0.25 both before and after the flush.
    auto* again = m.AddComponent<CameraComponent>(e);
    EXPECT_EQ(again, m.GetComponent<CameraComponent>(e));
    EXPECT_EQ(again->GetFov(), 0.25f);
    m.Flush();
    ASSERT_TRUE(m.HasComponent<CameraComponent>(e));
    EXPECT_EQ(m.GetComponent<CameraComponent>(e)->GetFov(), 0.25f);
}

TEST(EntityStore, ComponentsNeverPlacedAreReleasedAtTheFlush)
{
    ECS::EntityManager m;
    const unsigned cameraCaches = Camera::CachesInUse();
    const unsigned transformCaches = Transform::CachesInUse();
    const Entity e = m.AddEntity();
    m.Flush();
    // Added and removed before the flush: holding a cache shows whether it was released.
    m.AddComponent<CameraComponent>(e)->GetProjectionMatrix(Size<unsigned int>(4, 4));
    m.RemoveComponent<CameraComponent>(e);
    // A new entity destroyed before its first flush.
    const Entity gone = m.AddEntity(ArchetypeMask{ComponentID::Camera});
    m.GetComponent<CameraComponent>(gone)->GetProjectionMatrix(Size<unsigned int>(4, 4));
    m.GetComponent<TransformComponent>(gone)->GetWorldPosition();
    m.RemoveEntity(gone);
    // One cache belongs to the camera taken off e, the other to the camera of the entity about to
    // go; removal alone has released neither.
    EXPECT_EQ(Camera::CachesInUse(), cameraCaches + 2);
    // Read after RemoveEntity and before Flush, so the later difference of 1 is the location freed
    // by the flush itself.
    const int freeLocations = m.GetTransformLocator().FreeCount();
    m.Flush();
    EXPECT_FALSE(m.HasComponent<CameraComponent>(e));
    EXPECT_FALSE(m.IsAlive(gone));
    EXPECT_EQ(Camera::CachesInUse(), cameraCaches);
    EXPECT_EQ(Transform::CachesInUse(), transformCaches);
    EXPECT_EQ(m.GetTransformLocator().FreeCount(), freeLocations + 1) << "the destroyed entity's location is free";
    EXPECT_TRUE(m.GetCommandBuffer().Empty());
}

TEST(EntityStore, RemovalMovesTheLastRecordIntoTheHole)
{
    ECS::EntityManager m;
    std::vector<Entity> all;
    for (int i = 0; i < 5; ++i) all.push_back(MakeAt(m, i));
    m.Flush();
    m.RemoveEntity(all[1]);
    m.Flush();
    const ECS::EntityManager::Element& moved = m.GetElement(all[4].index);
    // Five records fill slots 0 to 4. Removing slot 1 moves the last record, slot 4, into the
    // hole, which keeps records dense but means the moved entity's element must be corrected to
    // slot 1.
    EXPECT_EQ(moved.location.slot, 1u);
    EXPECT_TRUE(InArchetype(m, all[4], m.GetComponent<TransformComponent>(all[4])));
    EXPECT_EQ(XOf(m, all[4]), 4);
    EXPECT_EQ(m.GetArchetype(0)->GetTotal(), 4u);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(XOf(m, all[i]), i);
}

TEST(EntityStore, RecordsFillChunksAndChunksEmpty)
{
    ECS::EntityManager m;
    const Entity first = MakeAt(m, 0);
    m.Flush();
    Archetype* archetype = m.GetArchetype(0);
    const uint32_t capacity = archetype->GetCapacity();
    // Whole records only: any remainder of the chunk too small for one more record stays unused.
    EXPECT_EQ(capacity, Chunk::k_Size / archetype->GetElementSize());
    std::vector<Entity> all{first};
    // The loop runs through capacity itself, giving capacity + 1 entities with the first, just
    // enough to open a second chunk.
    for (uint32_t i = 1; i <= capacity; ++i) all.push_back(MakeAt(m, i));
    m.Flush();
    EXPECT_EQ(archetype->GetChunkCount(), 2) << "record " << capacity << " starts a second chunk";
    EXPECT_EQ(archetype->GetEntityCountInCurrentChunk(), 1u);

    // Every other entity goes; the rest keep their own values wherever they moved.
    for (size_t i = 0; i < all.size(); i += 2) m.RemoveEntity(all[i]);
    m.Flush();
    EXPECT_EQ(archetype->GetChunkCount(), 1);
    // Entities 0, 2, 4 and so on were removed. With a capacity of 4 there would be 5 entities, 3
    // removed and 2 left, which is (4 + 1) / 2 in integer division.
    EXPECT_EQ(archetype->GetTotal(), (capacity + 1) / 2);
    for (size_t i = 1; i < all.size(); i += 2) {
        ASSERT_TRUE(m.IsAlive(all[i]));
        EXPECT_EQ(XOf(m, all[i]), static_cast<double>(i));
        EXPECT_TRUE(InArchetype(m, all[i], m.GetComponent<TransformComponent>(all[i])));
    }
}

TEST(EntityStore, EmptiedArchetypesGiveUpTheirSlots)
{
    ECS::EntityManager m;
    const Entity plain = m.AddEntity();
    const Entity camera = m.AddEntity(ArchetypeMask{ComponentID::Camera});
    m.Flush();
    ASSERT_EQ(m.GetArchetypeSlotCount(), 2);
    // Saved before the removal, to be compared with the slot the next new archetype gets.
    const int cameraSlot = static_cast<int>(m.GetElement(camera.index).location.archetypeIndex);
    m.RemoveEntity(camera);
    m.Flush();
    EXPECT_EQ(m.GetArchetype(cameraSlot), nullptr);
    // This mask matches neither earlier archetype, so a new one is needed, and it takes the
    // emptied slot instead of lengthening the table.
    const Entity mesh = m.AddEntity(ArchetypeMask{ComponentID::MeshFilter, ComponentID::MeshRenderer});
    m.Flush();
    EXPECT_EQ(static_cast<int>(m.GetElement(mesh.index).location.archetypeIndex), cameraSlot);
    EXPECT_EQ(m.GetArchetypeSlotCount(), 2);
    EXPECT_TRUE(m.IsAlive(plain));
}

TEST(EntityStore, StaleHandlesNeverReachTheSlotsNextEntity)
{
    ECS::EntityManager m;
    // Enough destroyed entities that their slots are handed out again.
    std::vector<Entity> old;
    // A freed slot is held back until enough others are waiting. The two extra entities let both
    // fresh and other take old slots, so the table keeps its size of kMinFreeIndices + 2.
    for (int i = 0; i < ECS::EntityManager::kMinFreeIndices + 2; ++i) old.push_back(m.AddEntity());
    m.Flush();
    for (const Entity& e : old) m.RemoveEntity(e);
    m.Flush();
    const Entity stale = old[0];
    const Entity fresh = MakeAt(m, 42, ArchetypeMask{ComponentID::Camera});
    const Entity other = MakeAt(m, 7);
    ASSERT_EQ(fresh.index, stale.index) << "the slot is reused";
    ASSERT_NE(fresh.version, stale.version);
    m.Flush();

    // Each action gets the stale handle and a live bystander; the bystander is needed by the two
    // AddChild cases and shows afterwards that no link was made.
    struct Case {
        const char* name;
        void (*act)(ECS::EntityManager&, const Entity& stale, const Entity& other);
    };
    const Case cases[] = {
        {"RemoveEntity", [](ECS::EntityManager& m, const Entity& s, const Entity&) { m.RemoveEntity(s); }},
        {"RemoveComponent", [](ECS::EntityManager& m, const Entity& s, const Entity&) { m.RemoveComponent<CameraComponent>(s); }},
        {"AddComponent", [](ECS::EntityManager& m, const Entity& s, const Entity&) { EXPECT_EQ(m.AddComponent<GravityComponent>(s), nullptr); }},
        {"AddChild as parent", [](ECS::EntityManager& m, const Entity& s, const Entity& o) { m.AddChild(s, o); }},
        {"AddChild as child", [](ECS::EntityManager& m, const Entity& s, const Entity& o) { m.AddChild(o, s); }},
        {"RemoveAllChild", [](ECS::EntityManager& m, const Entity& s, const Entity&) { m.RemoveAllChild(s); }},
        {"CloneEntity", [](ECS::EntityManager& m, const Entity& s, const Entity&) { EXPECT_EQ(m.CloneEntity(s), Entity::Invalid()); }},
    };
    for (const Case& c : cases) {
        c.act(m, stale, other);
        // Flushing after each case matters: a wrongly accepted removal would be visible only once
        // it is applied.
        m.Flush();
        EXPECT_TRUE(m.IsAlive(fresh)) << c.name;
        EXPECT_TRUE(m.HasComponent<CameraComponent>(fresh)) << c.name;
        EXPECT_FALSE(m.HasComponent<GravityComponent>(fresh)) << c.name;
        EXPECT_EQ(XOf(m, fresh), 42) << c.name;
        EXPECT_EQ(m.GetParent(other), Entity::Invalid()) << c.name;
        EXPECT_EQ(m.GetChildren(fresh).Count(), 0) << c.name;
    }
    EXPECT_FALSE(m.IsAlive(stale));
    EXPECT_EQ(m.GetComponent<TransformComponent>(stale), nullptr);
    EXPECT_FALSE(m.HasComponent<TransformComponent>(stale));
    EXPECT_EQ(m.GetInfo(stale), IString("{ GameObject ID:0 Version:1 Invalid }"));
    EXPECT_EQ(m.GetElementCount(), ECS::EntityManager::kMinFreeIndices + 2) << "the table did not grow";
}

TEST(EntityStore, ElementTableStaysBoundedUnderChurn)
{
    ECS::EntityManager m;
    for (int round = 0; round < 20; ++round) {
        std::vector<Entity> batch;
        for (int i = 0; i < 2000; ++i) batch.push_back(m.AddEntity());
        m.Flush();
        for (const Entity& e : batch) m.RemoveEntity(e);
        m.Flush();
    }
    // Without reuse the table would reach 20 * 2000 = 40000 entries. With it, the size stays near
    // the 2000 live at once plus the free slots held back.
    EXPECT_LE(m.GetElementCount(), 2000 + ECS::EntityManager::kMinFreeIndices + 1);
}

TEST(EntityStore, BadIndexesAndKinds)
{
    ECS::EntityManager m;
    const Entity e = m.AddEntity();
    // An index beyond the table throws, unlike a stale handle with a valid index, which is not an
    // error.
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { m.RemoveEntity(Entity(5, 1)); }),
              "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { m.GetInfo(Entity(5, 1)); }), "invalid vector<T> subscript");
    // Kind 8 is no known component, and the two calls fail in different ways, as their texts show:
    // adding looks the kind up in a dictionary, removing tests a bit position.
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { m.AddComponent(e, static_cast<ComponentID>(8)); }),
              "Cannot get key from dictionary.");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { m.RemoveComponent(e, static_cast<ComponentID>(8)); }),
              "invalid bitset<N> position");
    EXPECT_EQ(m.GetInfo(Entity::Invalid()), IString("{ GameObject Invalid }"));
    // The invalid handle names nothing and throws nothing.
    m.RemoveEntity(Entity::Invalid());
    EXPECT_EQ(m.AddComponent<CameraComponent>(Entity::Invalid()), nullptr);
    EXPECT_EQ(m.GetChildren(Entity::Invalid()).Count(), 0);
}

TEST(EntityStore, InfoTexts)
{
    ECS::EntityManager m;
    const Entity buffered = m.AddEntity();
    EXPECT_EQ(m.GetInfo(buffered), IString("{ GameObject ID:0 Version:1 CommandBuffer: [ Transform ] }"));
    const Entity camera = m.AddEntity(ArchetypeMask{ComponentID::Camera});
    m.Flush();
    EXPECT_EQ(m.GetInfo(camera), IString("{ GameObject ID:1 Version:2 Archetype: [ Transform Camera ] }"));
    // Bone2D is added before Canvas, yet the text lists Canvas first, so the listing does not
    // follow the order of the calls.
    m.AddComponent<Bone2DComponent>(camera);
    m.AddComponent<CanvasComponent>(camera);
    EXPECT_EQ(m.GetInfo(camera),
              IString("{ GameObject ID:1 Version:2 Archetype: [ Transform Camera ] CommandBuffer: [ Canvas Bone2D ] }"));
    m.RemoveEntity(buffered);
    m.Flush();
    EXPECT_EQ(m.GetInfo(buffered), IString("{ GameObject ID:0 Version:1 Invalid }"));
    EXPECT_EQ(m.GetInfo(camera),
              IString("{ GameObject ID:1 Version:2 Archetype: [ Transform Camera Canvas Bone2D ] }"));
}

TEST(EntityHierarchy, LinksFollowParentsAndDestruction)
{
    ECS::EntityManager m;
    const Entity parent = MakeAt(m, 10);
    const Entity a = MakeAt(m, 1);
    const Entity b = MakeAt(m, 2);
    m.AddChild(parent, a);
    m.AddChild(parent, b);
    m.AddChild(a, a); // itself: nothing
    EXPECT_EQ(m.GetChildren(parent).Vector(), (std::vector<Entity>{a, b}));
    EXPECT_EQ(m.GetParent(a), parent);
    // World x adds up the chain: 10 from the parent and 1 of its own.
    EXPECT_TRUE(Vector3Near(m.GetComponent<TransformComponent>(a)->GetWorldPosition(), 11, 0, 0));
    m.Flush();
    EXPECT_TRUE(Vector3Near(m.GetComponent<TransformComponent>(b)->GetWorldPosition(), 12, 0, 0))
        << "links survive the records' first move";

    // Moving a child to another parent.
    m.AddChild(b, a);
    EXPECT_EQ(m.GetChildren(parent).Vector(), (std::vector<Entity>{b}));
    // The chain is now parent, b, a, so x is 10 + 2 + 1 = 13.
    EXPECT_TRUE(Vector3Near(m.GetComponent<TransformComponent>(a)->GetWorldPosition(), 13, 0, 0));
    // A cycle is refused and changes nothing.
    EXPECT_THROW(m.AddChild(a, parent), Exception);
    EXPECT_EQ(m.GetParent(parent), Entity::Invalid());
    EXPECT_EQ(m.GetParent(a), b);

    // Destroying a middle entity: its child becomes a root, it leaves its parent's list.
    m.RemoveEntity(b);
    m.Flush();
    EXPECT_TRUE(m.IsAlive(a));
    EXPECT_EQ(m.GetParent(a), Entity::Invalid());
    // The local position is kept when the link is cut, so the world x falls from 13 to the
    // entity's own 1.
    EXPECT_TRUE(Vector3Near(m.GetComponent<TransformComponent>(a)->GetWorldPosition(), 1, 0, 0));
    EXPECT_EQ(m.GetChildren(parent).Count(), 0);
    EXPECT_FALSE(m.GetElement(parent.index).hasChildren);
    EXPECT_EQ(&m.GetChildren(parent), &m.GetChildren(a)) << "one shared empty list";

    m.AddChild(parent, a);
    m.RemoveChildFromParent(a);
    EXPECT_EQ(m.GetParent(a), Entity::Invalid());
    EXPECT_TRUE(Vector3Near(m.GetComponent<TransformComponent>(a)->GetWorldPosition(), 1, 0, 0));
}

TEST(EntityStore, ClonesCopyKindsAndValuesButNotLinks)
{
    ECS::EntityManager m;
    const Entity parent = m.AddEntity();
    const Entity source = MakeAt(m, 3, ArchetypeMask{ComponentID::Camera, ComponentID::Gravity, ComponentID::MeshFilter});
    m.AddChild(parent, source);
    m.Flush();
    m.GetComponent<CameraComponent>(source)->SetFov(0.75f);
    m.GetComponent<GravityComponent>(source)->values[2] = 9;
    // The removal is still pending when the clone is made, so cloning must look at pending
    // removals as well as the kinds in the record.
    m.RemoveComponent<MeshFilterComponent>(source);

    // The clone can be read at once, before any flush, and the second round of checks covers its
    // move into a record.
    const Entity clone = m.CloneEntity(source);
    ASSERT_NE(clone, Entity::Invalid());
    EXPECT_TRUE(m.HasComponent<CameraComponent>(clone));
    EXPECT_TRUE(m.HasComponent<GravityComponent>(clone));
    EXPECT_FALSE(m.HasComponent<MeshFilterComponent>(clone)) << "a removed kind is left out";
    EXPECT_EQ(XOf(m, clone), 3);
    EXPECT_EQ(m.GetComponent<CameraComponent>(clone)->GetFov(), 0.75f);
    EXPECT_EQ(m.GetComponent<GravityComponent>(clone)->values[2], 9);
    EXPECT_EQ(m.GetParent(clone), Entity::Invalid());
    m.Flush();
    EXPECT_EQ(XOf(m, clone), 3);
    EXPECT_EQ(m.GetComponent<CameraComponent>(clone)->GetFov(), 0.75f);

    m.RemoveEntity(source);
    m.Flush();
    EXPECT_EQ(m.CloneEntity(source), Entity::Invalid());
}

TEST(EntityStore, RemoveAllReleasesEverything)
{
    const unsigned transformCaches = Transform::CachesInUse();
    ECS::EntityManager m;
    std::vector<Entity> all;
    for (int i = 0; i < 100; ++i) {
        all.push_back(m.AddEntity(ArchetypeMask{ComponentID::Camera}));
        m.GetComponent<TransformComponent>(all.back())->GetWorldPosition();
        if (i % 2 == 1) m.AddChild(all[i - 1], all[i]);
        // Entities 0 to 50 are flushed into records and 51 to 99 stay in the buffer, so RemoveAll
        // meets both kinds. Entity 51 is linked under 50 after that flush, which gives a link
        // across the two stores.
        if (i == 50) m.Flush();
    }
    m.RemoveAll();
    // RemoveAll needs no flush afterwards: handles, caches, locations and archetypes are checked
    // directly.
    for (const Entity& e : all) EXPECT_FALSE(m.IsAlive(e));
    EXPECT_EQ(Transform::CachesInUse(), transformCaches);
    EXPECT_EQ(m.GetTransformLocator().FreeCount(), m.GetTransformLocator().ElementCount());
    for (int slot = 0; slot < m.GetArchetypeSlotCount(); ++slot) EXPECT_EQ(m.GetArchetype(slot), nullptr);
}

TEST(EntityStore, EachSideHasItsOwnManager)
{
    ECS::EntityManager& normal = ECS::EntityManager::GetInstance();
    EXPECT_EQ(&normal, &ECS::EntityManager::GetInstance(NetMode::Normal));
    const Entity mine = normal.AddEntity();
    ECS::EntityManager* serverSeen = nullptr;
    Entity theirs;
    // The thread marks itself as the server side before asking for the manager, because
    // GetInstance without an argument chooses by the calling thread.
    std::thread server([&] {
        IntegratedEnv::SetCurrentServerThread();
        serverSeen = &ECS::EntityManager::GetInstance();
        theirs = serverSeen->AddEntity();
        serverSeen->Flush();
    });
    server.join();
    EXPECT_EQ(serverSeen, &ECS::EntityManager::GetInstance(NetMode::Server));
    EXPECT_NE(serverSeen, &normal);
    EXPECT_NE(&ECS::EntityManager::GetInstance(NetMode::Client), &normal);
    EXPECT_EQ(theirs, Entity(0, 1)) << "a fresh manager of its own";
    EXPECT_TRUE(serverSeen->IsAlive(theirs));

    // EndEnv clears the managers of both sides but leaves the objects in place, so the earlier
    // reference and pointer can still be asked about their handles.
    ECS::EntityManager::EndEnv();
    EXPECT_FALSE(normal.IsAlive(mine));
    EXPECT_FALSE(serverSeen->IsAlive(theirs));
}
