/*
 * Tracks where each entity's components live and carries them from the command buffer into
 * archetype records. Adding a component builds it in the buffer at once, while removals just leave
 * marks; both put the entity on the pending list, and Flush later does the moving and destroying.
 * An element caches the addresses of its components, so a step that relocates a record has to
 * refresh that cache. Component pointers handed out earlier can therefore go stale at a flush.
 */
#include "ecs/kvecsentitymanager.h"

#include <algorithm>
#include <stdexcept>

#include "integrate/kvintegratedenv.h"
#include "utils/kvassert.h"

namespace Kelvane {
namespace ECS {

using LocationType = EntityLocation::LocationType;

// The handle is resolved again on each call, because a flush may have moved the transform since
// the last one. An entity that is no longer live gives null.
Transform* EntityManager::TransformLocator::GetTransform(int location)
{
    const Entity entity = m_entities[location];
    const EntityManager::Element* element = m_manager.Live(entity);
    return element != nullptr ? m_manager.TransformOf(*element) : nullptr;
}

void EntityManager::TransformLocator::SetEntity(int location, const Entity& entity)
{
    // Grows just far enough for the location: with 3 entries, location 5 resizes the list to 6.
    if (m_entities.Count() <= location) m_entities.Resize(location + 1);
    m_entities[location] = entity;
}

// Position 0 in the archetype list is valid, so -1 marks a component set that has no archetype
// yet.
EntityManager::EntityManager() : m_locator(*this) { m_archetypeMap.fill(-1); }

EntityManager::~EntityManager() { RemoveAll(); }

EntityManager& EntityManager::GetInstance() { return GetInstance(IntegratedEnv::GetCurrentNetMode()); }

EntityManager& EntityManager::GetInstance(NetMode mode)
{
    // One store per net mode keeps client and server entities apart within a process; any other
    // mode shares the third.
    static EntityManager managers[3];
    switch (mode) {
    case NetMode::Client: return managers[0];
    case NetMode::Server: return managers[1];
    default: return managers[2];
    }
}

// The managers are static and stay usable; just their entities are removed.
void EntityManager::EndEnv()
{
    GetInstance(NetMode::Client).RemoveAll();
    GetInstance(NetMode::Server).RemoveAll();
    GetInstance(NetMode::Normal).RemoveAll();
}

// ---- handles and lookups ----

void EntityManager::MissingComponentKind() { throw std::runtime_error("Cannot get key from dictionary."); }

// Joins the set in the archetype record with the set in the command buffer. For an entity with
// Transform and Gravity in its record, Camera buffered and Gravity marked dead, the result is all
// three without lessDead, and Transform and Camera with it.
ArchetypeMask EntityManager::CurrentMask(const Element& element, bool lessDead) const
{
    const EntityLocation& location = element.location;
    ArchetypeMask mask;
    if (location.locationType == LocationType::Archetype || location.locationType == LocationType::Mixed)
        mask = m_archetypes[static_cast<int>(location.archetypeIndex)]->GetMask();
    if (location.locationType == LocationType::CommandBuffer || location.locationType == LocationType::Mixed) {
        // The index comes from the element's position in the array, so the reference must point
        // into m_elements and not at a copy.
        const uint32_t index = static_cast<uint32_t>(&element - m_elements.Data());
        mask = mask.Or(const_cast<EntityCommandManager&>(m_commands).GetEntry(index).mask);
    }
    return lessDead ? mask.Less(location.deadMask) : mask;
}

// A component marked for removal still counts as present until the flush.
bool EntityManager::HasComponentOf(const Element& element, ComponentID id) const
{
    return CurrentMask(element, false).Test(id);
}

void* EntityManager::ComponentData(const Element& element, ComponentID id) const
{
    const EntityLocation& location = element.location;
    if (location.locationType == LocationType::Archetype || location.locationType == LocationType::Mixed) {
        Archetype& archetype = *m_archetypes[static_cast<int>(location.archetypeIndex)];
        // For a mixed entity, a kind missing from the record falls through to the buffer. For one
        // purely in an archetype there is nowhere else to look, so a missing kind throws in
        // GetComponent.
        if (location.locationType == LocationType::Archetype || archetype.GetMask().Test(id))
            return archetype.GetComponent(location.slot, id);
    }
    if (location.locationType == LocationType::CommandBuffer || location.locationType == LocationType::Mixed) {
        const uint32_t index = static_cast<uint32_t>(&element - m_elements.Data());
        auto& commands = const_cast<EntityCommandManager&>(m_commands);
        return commands.GetBufferedComponent(commands.GetEntry(index), id);
    }
    return nullptr;
}

Transform* EntityManager::TransformOf(const Element& element) const
{
    // The cache holds untyped addresses of whole records, so the cast must name TransformComponent
    // before converting to its Transform base.
    return static_cast<TransformComponent*>(element.componentCache[0]);
}

bool EntityManager::HasComponent(const Entity& entity, ComponentID id) const
{
    const Element* element = Live(entity);
    return element != nullptr && HasComponentOf(*element, id);
}

// ---- creation and change ----

uint32_t EntityManager::NextVersion()
{
    ++m_versionCounter;
    // After 0xFFFFFFFE the next version is 1, so a wrap gives out neither 0xFFFFFFFF nor 0.
    if (m_versionCounter == 0xFFFFFFFFu) m_versionCounter = 1;
    return m_versionCounter;
}

Entity EntityManager::RequestEntity()
{
    const uint32_t version = NextVersion();
    uint32_t index;
    // A freed index is reused only while more than kMinFreeIndices are waiting; below that the
    // element list grows, which delays the reuse of recently freed indices.
    if (m_freeIndices.Count() > kMinFreeIndices) {
        index = m_freeIndices.Pop();
        m_elements[static_cast<int>(index)] = Element();
    } else {
        index = static_cast<uint32_t>(m_elements.Add(Element()));
    }
    m_elements[static_cast<int>(index)].version = version;
    return Entity(index, version);
}

// The flag keeps an index from being listed twice, however many changes are made to the entity
// before the flush.
void EntityManager::MarkPending(uint32_t index)
{
    Element& element = m_elements[static_cast<int>(index)];
    if (element.pending) return;
    element.pending = true;
    m_pending.push_back(index);
}

Entity EntityManager::AddEntity() { return AddEntity(ArchetypeMask{ComponentID::Transform}); }

Entity EntityManager::AddEntity(ArchetypeMask mask)
{
    // Forced in because ApplyTransformData uses the transform without a null check.
    mask.Set(ComponentID::Transform);
    const Entity entity = RequestEntity();
    EntityCommandManager::Entry& entry = m_commands.GetOrAddEntry(entity);
    for (int n = 0; n < kComponentKindCount; ++n)
        if (mask.Test(static_cast<ComponentID>(n))) m_commands.AddComponent(entry, static_cast<ComponentID>(n));
    Element& element = m_elements[static_cast<int>(entity.index)];
    element.location = EntityLocation();
    // The order matters: CacheComponents resolves addresses by location type, and
    // ApplyTransformData then reads the transform from the cache.
    element.location.locationType = LocationType::CommandBuffer;
    CacheComponents(entity.index);
    ApplyTransformData(entity);
    MarkPending(entity.index);
    return entity;
}

void EntityManager::ApplyTransformData(const Entity& entity)
{
    Transform* transform = TransformOf(m_elements[static_cast<int>(entity.index)]);
    transform->ApplyToLocator(&m_locator);
    // The locator stores the handle and not the address, so the mapping stays right when a flush
    // moves the transform. The location is read after ApplyToLocator has run.
    m_locator.SetEntity(transform->GetLocation(), entity);
}

void EntityManager::RemoveEntity(const Entity& entity)
{
    Element* element = Live(entity);
    if (element == nullptr) return;
    // Just a mark: the components stay where they are until the flush destroys them.
    element->location.dead = true;
    MarkPending(entity.index);
}

void EntityManager::RemoveAll()
{
    for (int i = 0; i < m_elements.Count(); ++i) {
        Element& element = m_elements[i];
        if (element.location.locationType == LocationType::None) continue;
        element.location.dead = true;
        MarkPending(static_cast<uint32_t>(i));
    }
    // During a walk this returns at once, and the marks wait for a later flush.
    Flush();
}

void* EntityManager::AddComponent(const Entity& entity, ComponentID id)
{
    GetComponentKind(id); // an unknown id fails before anything changes
    Element* element = Live(entity);
    if (element == nullptr) return nullptr;
    // Takes back a removal that has not been flushed yet. The component is then still present, so
    // the existing one is returned with its values, not a new default one.
    element->location.deadMask.Reset(id);
    if (HasComponentOf(*element, id)) return element->componentCache[static_cast<uint32_t>(id)];
    EntityCommandManager::Entry& entry = m_commands.GetOrAddEntry(entity);
    void* component = m_commands.AddComponent(entry, id);
    // An entity still wholly in the buffer keeps its type; one with a record now has components in
    // both places.
    if (element->location.locationType == LocationType::Archetype) element->location.locationType = LocationType::Mixed;
    element->componentCache[static_cast<uint32_t>(id)] = component;
    MarkPending(entity.index);
    return component;
}

void EntityManager::RemoveComponent(const Entity& entity, ComponentID id)
{
    // Each entity keeps its transform, on which TransformOf and the locator rely.
    if (id == ComponentID::Transform) return;
    Element* element = Live(entity);
    if (element == nullptr) return;
    // Marking a kind the entity lacks changes nothing at the flush, and a later AddComponent
    // clears the mark.
    element->location.deadMask.Set(id);
    MarkPending(entity.index);
}

// Must run again whenever the entity's record, slot or location type changes. Absent kinds are set
// to null, so no old address is left behind.
void EntityManager::CacheComponents(uint32_t index)
{
    Element& element = m_elements[static_cast<int>(index)];
    const ArchetypeMask mask = CurrentMask(element, false);
    for (int n = 0; n < kComponentKindCount; ++n) {
        const ComponentID id = static_cast<ComponentID>(n);
        element.componentCache[n] = mask.Test(id) ? ComponentData(element, id) : nullptr;
    }
}

// ---- flush ----

void EntityManager::Flush()
{
    // Moving records would invalidate the addresses a walk is using, so the pending list is kept
    // for a later call.
    if (m_walking > 0) return;
    if (m_pending.empty() && m_commands.Empty()) return;
    // Ascending index makes the order of the records independent of the order in which the changes
    // were made.
    std::sort(m_pending.begin(), m_pending.end());
    // Elements are only touched, never added, while this runs.
    for (size_t i = 0; i < m_pending.size(); ++i) {
        // The flag is cleared before the work and the list size is read again each turn, so an
        // element marked meanwhile is appended and handled by this same loop.
        const uint32_t index = m_pending[i];
        m_elements[static_cast<int>(index)].pending = false;
        FlushElement(index);
    }
    m_pending.clear();
    // Buffered records that moved release nothing; the others (removed again, or of destroyed
    // entities) are released here.
    m_commands.Clear();
}

// Brings one element to its final component set. If Camera was added to an entity recorded with
// Transform alone, the new mask is Transform and Camera: the record moves to that archetype with
// its transform, and the camera then follows from the buffer.
void EntityManager::FlushElement(uint32_t index)
{
    Element& element = m_elements[static_cast<int>(index)];
    EntityLocation& location = element.location;
    if (location.locationType == LocationType::None) return;
    if (location.dead) {
        RemoveEntityDirectly(index);
        return;
    }
    const ArchetypeMask newMask = CurrentMask(element, true);
    if (newMask.Empty()) {
        RemoveEntityDirectly(index);
        return;
    }
    switch (location.locationType) {
    case LocationType::Archetype:
        if (newMask != m_archetypes[static_cast<int>(location.archetypeIndex)]->GetMask())
            MoveBetweenArchetypes(index, newMask);
        break;
    case LocationType::CommandBuffer: {
        const Entity entity(index, element.version);
        const EntityLocation placed = AddEntityMaskDirectly(entity, newMask);
        location.archetypeIndex = placed.archetypeIndex;
        location.slot = placed.slot;
        // The new record holds raw storage so far. The type becomes Mixed because
        // MoveFromCommandToArchetype, which fills it, asserts that state.
        location.locationType = LocationType::Mixed;
        MoveFromCommandToArchetype(index, newMask);
        break;
    }
    // The masks are equal when a buffered component was removed again before the flush; the record
    // then stays in place and the buffered one is skipped.
    case LocationType::Mixed:
        if (newMask != m_archetypes[static_cast<int>(location.archetypeIndex)]->GetMask())
            MoveBetweenArchetypes(index, newMask);
        MoveFromCommandToArchetype(index, newMask);
        break;
    default: break;
    }
    Element& after = m_elements[static_cast<int>(index)];
    // Set before the cache is rebuilt, so that addresses resolve to the record and no longer to
    // the buffer.
    after.location.locationType = LocationType::Archetype;
    after.location.deadMask = ArchetypeMask();
    CacheComponents(index);
}

// Reserves a record and creates the archetype on first use of the mask. The components are left
// unconstructed, so the caller must construct each kind in the mask before the record is read or
// destroyed.
EntityLocation EntityManager::AddEntityMaskDirectly(const Entity& entity, const ArchetypeMask& mask)
{
    int32_t slot = m_archetypeMap[mask.Bits()];
    if (slot < 0) {
        // Vacated list positions are refilled, so archetype indices held by other elements stay
        // valid.
        if (m_freeArchetypeSlots.Count() > 0) {
            slot = static_cast<int32_t>(m_freeArchetypeSlots.Pop());
        } else {
            slot = m_archetypes.Add(nullptr);
        }
        m_archetypes[slot] = std::make_shared<Archetype>(static_cast<uint32_t>(slot), mask);
        m_archetypeMap[mask.Bits()] = slot;
    }
    EntityLocation location;
    location.locationType = LocationType::Archetype;
    location.archetypeIndex = static_cast<uint32_t>(slot);
    location.slot = m_archetypes[slot]->AddRecord(entity, false);
    return location;
}

// Carries over the components both masks share and destroys the dropped ones. Kinds found only in
// the new mask stay raw here, for MoveFromCommandToArchetype to fill.
void EntityManager::MoveBetweenArchetypes(uint32_t index, const ArchetypeMask& newMask)
{
    Element& element = m_elements[static_cast<int>(index)];
    const uint32_t oldArchetypeIndex = element.location.archetypeIndex;
    const uint32_t oldSlot = element.location.slot;
    // Placing may add an archetype, so the old one is held by pointer, not by list position.
    Archetype* oldArchetype = m_archetypes[static_cast<int>(oldArchetypeIndex)].get();
    const EntityLocation placed = AddEntityMaskDirectly(Entity(index, element.version), newMask);
    Archetype* newArchetype = m_archetypes[static_cast<int>(placed.archetypeIndex)].get();
    unsigned char* from = oldArchetype->GetRecord(oldSlot);
    unsigned char* to = newArchetype->GetRecord(placed.slot);
    const ArchetypeMask& oldMask = oldArchetype->GetMask();
    for (int n = 0; n < kComponentKindCount; ++n) {
        const ComponentID id = static_cast<ComponentID>(n);
        if (!oldMask.Test(id)) continue;
        const ComponentKind& kind = GetComponentKind(id);
        void* source = from + oldArchetype->GetOffset(id);
        if (newMask.Test(id)) kind.moveConstruct(to + newArchetype->GetOffset(id), source);
        // A moved-from record releases nothing; a removed one releases what it holds.
        kind.destroy(source);
    }
    element.location.archetypeIndex = placed.archetypeIndex;
    element.location.slot = placed.slot;
    // Release is false because the loop has already destroyed the old components. This call may
    // free the old archetype, so its mask and record must not be read afterwards.
    RemoveEntityAtArchetypeDirectly(oldArchetypeIndex, oldSlot, false);
}

void EntityManager::MoveFromCommandToArchetype(uint32_t index, const ArchetypeMask& mask)
{
    Element& element = m_elements[static_cast<int>(index)];
    KV_ASSERT(element.location.locationType == LocationType::Mixed, "ecs/kvecsentitymanager");
    EntityCommandManager::Entry* entry = m_commands.TryGetEntry(index);
    if (entry == nullptr) return;
    Archetype& archetype = *m_archetypes[static_cast<int>(element.location.archetypeIndex)];
    unsigned char* record = archetype.GetRecord(element.location.slot);
    for (int n = 0; n < kComponentKindCount; ++n) {
        const ComponentID id = static_cast<ComponentID>(n);
        // A kind buffered but absent from the mask was removed again; it stays behind for the
        // buffer's Clear. A kind present in the mask alone is already in the record.
        if (!mask.Test(id) || !entry->mask.Test(id)) continue;
        GetComponentKind(id).moveConstruct(record + archetype.GetOffset(id), m_commands.GetBufferedComponent(*entry, id));
    }
}

void EntityManager::RemoveEntityDirectly(uint32_t index)
{
    const Entity entity(index, m_elements[static_cast<int>(index)].version);
    // The family links are undone first, while the element still holds its version and parent.
    if (!m_elements[static_cast<int>(index)].parent.IsInvalid()) RemoveChildFromParent(entity);
    if (m_elements[static_cast<int>(index)].hasChildren) RemoveAllChild(entity);
    Element& element = m_elements[static_cast<int>(index)];
    // Copied out because resetting the element wipes its location, which the record removal below
    // still needs.
    const LocationType type = element.location.locationType;
    const uint32_t archetypeIndex = element.location.archetypeIndex;
    const uint32_t slot = element.location.slot;
    const bool pending = element.pending;
    element = Element();
    // The index may still be in the pending list; losing the flag would let it be listed a second
    // time.
    element.pending = pending;
    // Buffered components of the entity are released when the buffer empties.
    if (type == LocationType::Archetype || type == LocationType::Mixed)
        RemoveEntityAtArchetypeDirectly(archetypeIndex, slot, true);
    m_freeIndices.Push(index);
}

void EntityManager::RemoveEntityAtArchetypeDirectly(uint32_t archetypeIndex, uint32_t slot, bool release)
{
    Archetype& archetype = *m_archetypes[static_cast<int>(archetypeIndex)];
    const Entity moved = archetype.RemoveRecord(slot, release);
    // Removing slot 2 of 5 records brings the one from slot 4 into slot 2, so the owner's slot and
    // cached addresses must follow. That owner may itself still be Mixed, and its buffered part is
    // then found through its command entry, which is why the buffer is emptied after the whole
    // loop.
    if (!moved.IsInvalid()) {
        m_elements[static_cast<int>(moved.index)].location.slot = slot;
        CacheComponents(moved.index);
    }
    if (archetype.Empty()) {
        // The mask is read from the archetype, so the map is updated before the archetype is
        // released. The list position stays, empty, for reuse.
        m_archetypeMap[archetype.GetMask().Bits()] = -1;
        m_freeArchetypeSlots.Push(archetypeIndex);
        m_archetypes[static_cast<int>(archetypeIndex)].reset();
    }
}

} // namespace ECS
} // namespace Kelvane
