// The entity-component store against plain loops over the same records, in one binary:
//   BM_Ecs_* / BM_Vector_*: 100,000 entities with a Transform created and flushed, walked by a
//     system (each moves its transform by one), and destroyed, against a std::vector of records
//     {handle, transform component} doing the same; BM_Ecs_WalkByHandle looks each component up
//     through the handle instead of the visited record.
//   BM_Ecs_HierarchyUpdate / BM_Loop_HierarchyUpdate: world matrices of a 10-deep hierarchy of
//     10,000 transforms after the root moved, against a hand-written loop multiplying the same
//     local matrices in parent-first order.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ecs/kvecs.h"

using namespace Kelvane;

namespace {

constexpr int kEntities = 100000;

struct PlainRecord {
    ECS::Entity entity;
    ECS::TransformComponent transform;
};

// Both sides move through the same getter and setter, so the walks differ only in how they reach
// the transform.
void MoveByOne(Transform& t)
{
    const Vector3T<double>& p = t.GetPosition();
    t.SetPosition(Vector3T<double>(p.x + 1, p.y, p.z));
}

// The flush is part of the set-up: BM_Ecs_Destroy reads the entities back from archetype 0 and
// times only their removal.
std::unique_ptr<ECS::EntityManager> Populated()
{
    auto m = std::make_unique<ECS::EntityManager>();
    for (int i = 0; i < kEntities; ++i) m->AddEntity();
    m->Flush();
    return m;
}

std::vector<PlainRecord> PopulatedVector()
{
    std::vector<PlainRecord> v;
    for (int i = 0; i < kEntities; ++i) v.push_back(PlainRecord{ECS::Entity(static_cast<uint32_t>(i), 1), {}});
    return v;
}

// ---- create and flush ----

void BM_Ecs_CreateAndFlush(benchmark::State& state)
{
    for (auto _ : state) {
        // Constructing the manager, and destroying it with its entities below, happens with the
        // timer stopped; only adding and flushing count.
        state.PauseTiming();
        auto m = std::make_unique<ECS::EntityManager>();
        state.ResumeTiming();
        for (int i = 0; i < kEntities; ++i) m->AddEntity();
        m->Flush();
        benchmark::DoNotOptimize(m->GetArchetype(0));
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Ecs_CreateAndFlush)->Unit(benchmark::kMillisecond);

void BM_Vector_Create(benchmark::State& state)
{
    for (auto _ : state) {
        // No reserve, so the reallocations while the vector grows are part of the measured time.
        std::vector<PlainRecord> v;
        for (int i = 0; i < kEntities; ++i) v.push_back(PlainRecord{ECS::Entity(static_cast<uint32_t>(i), 1), {}});
        benchmark::DoNotOptimize(v.data());
        state.PauseTiming();
        // Assigning an empty vector frees the records while the timer is stopped. Left to the end
        // of the scope, the release would be timed.
        v = std::vector<PlainRecord>();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Vector_Create)->Unit(benchmark::kMillisecond);

// ---- walk ----

class MoveSystem : public SystemWrapper {
public:
    // Asks for the Transform component, which Update then takes from the record being visited,
    // without a lookup.
    MoveSystem() : SystemWrapper(nullptr, {ECS::ComponentID::Transform}) {}
    void Update(uint32_t, uint32_t) override { MoveByOne(*CurrentComponent<ECS::TransformComponent>()); }
};

class MoveByHandleSystem : public SystemWrapper {
public:
    MoveByHandleSystem() : SystemWrapper(nullptr, {ECS::ComponentID::Transform}) {}
    // Rebuilds the handle from index and version and looks the component up for each entity. The
    // work is otherwise that of MoveSystem, so the difference between the two is the price of the
    // lookup.
    void Update(uint32_t index, uint32_t version) override
    {
        MoveByOne(*GetEntityManager().GetComponent<ECS::TransformComponent>(ECS::Entity(index, version)));
    }
};

// Runs the system over 100,000 entities of the thread's manager (the one systems walk).
template <class System>
void WalkWith(benchmark::State& state)
{
    // This manager outlives the benchmark and is shared by both walks, so it is emptied before and
    // after; leftovers would add entities to the next walk and falsify its item count.
    ECS::EntityManager& m = ECS::EntityManager::GetInstance();
    m.RemoveAll();
    for (int i = 0; i < kEntities; ++i) m.AddEntity();
    System system;
    // One pass outside the timing, so that work done only on the first run is not measured.
    system.Run();
    for (auto _ : state) {
        system.Run();
        // Makes the compiler treat the moved positions as observed, so it can't drop the stores.
        benchmark::ClobberMemory();
    }
    m.RemoveAll();
    state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_Ecs_Walk(benchmark::State& state) { WalkWith<MoveSystem>(state); }
BENCHMARK(BM_Ecs_Walk)->Unit(benchmark::kMicrosecond);

void BM_Ecs_WalkByHandle(benchmark::State& state) { WalkWith<MoveByHandleSystem>(state); }
BENCHMARK(BM_Ecs_WalkByHandle)->Unit(benchmark::kMicrosecond);

void BM_Vector_Walk(benchmark::State& state)
{
    std::vector<PlainRecord> v = PopulatedVector();
    for (auto _ : state) {
        for (PlainRecord& r : v) MoveByOne(r.transform);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Vector_Walk)->Unit(benchmark::kMicrosecond);

// ---- destroy ----

void BM_Ecs_Destroy(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto m = Populated();
        // The handles are copied out before anything is removed, so the timed loop doesn't read
        // the archetype while its entities are going away.
        std::vector<ECS::Entity> all;
        all.reserve(kEntities);
        for (int i = 0; i < kEntities; ++i) all.push_back(m->GetArchetype(0)->GetEntity(static_cast<uint32_t>(i)));
        state.ResumeTiming();
        for (const ECS::Entity& e : all) m->RemoveEntity(e);
        // Timed together with the removals, just as the creating benchmark times its flush.
        m->Flush();
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Ecs_Destroy)->Unit(benchmark::kMillisecond);

void BM_Vector_Destroy(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<PlainRecord> v = PopulatedVector();
        state.ResumeTiming();
        // Ends the records but keeps the capacity; the storage itself is released when v leaves
        // scope at the end of the pass.
        v.clear();
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntities);
}
BENCHMARK(BM_Vector_Destroy)->Unit(benchmark::kMillisecond);

// ---- hierarchy ----

constexpr int kChains = 1111; // root + 1111 chains of 9 = 10,000 transforms, 10 levels deep
constexpr int kChainLength = 9;

// Local values of node n (root 0, then chain by chain, parent first).
Transform LocalOf(int n)
{
    // A small turn about the y axis, as a unit quaternion with w last. Values depend on n alone,
    // so both hierarchy benchmarks get the same locals: node 100 has angle 0.003 (100 % 97 = 3)
    // and x = 2 (1 + 100 % 3).
    const float angle = 0.001f * static_cast<float>(n % 97);
    return Transform(Vector3T<double>(1.0 + n % 3, 0.5, -0.25),
                     Vector4T<float>(0, std::sin(angle / 2), 0, std::cos(angle / 2)), Vector3T<float>(1, 1, 1));
}

void BM_Ecs_HierarchyUpdate(benchmark::State& state)
{
    ECS::EntityManager m;
    std::vector<ECS::Entity> nodes;
    // The parent pointer may point into nodes itself, so push_back has to stay last: it can
    // reallocate the vector and leave the pointer dangling before AddChild has read it.
    auto add = [&](int n, const ECS::Entity* parent) {
        const ECS::Entity e = m.AddEntity();
        Transform local = LocalOf(n);
        local.CloneTo(*m.GetComponent<ECS::TransformComponent>(e));
        if (parent) m.AddChild(*parent, e);
        nodes.push_back(e);
    };
    add(0, nullptr);
    // The first node of a chain hangs on the root and each later one on the node added just
    // before. Chain 0 is nodes 1 to 9, chain 1 nodes 10 to 18, and the last leaf is node 9999.
    for (int c = 0; c < kChains; ++c)
        for (int d = 0; d < kChainLength; ++d) add(static_cast<int>(nodes.size()), d == 0 ? &nodes[0] : &nodes.back());
    m.Flush();
    // Both references are taken after the flush and held through the loop, which adds and removes
    // no entities.
    Transform& root = *m.GetComponent<ECS::TransformComponent>(nodes[0]);
    Transform& leaf = *m.GetComponent<ECS::TransformComponent>(nodes.back());
    // Asked for once ahead of the loop, so first-time work for this chain stays out of the timing.
    leaf.GetWorldPosition();
    double x = 0;
    for (auto _ : state) {
        // Alternates 1, 0, 1, ... so the root really moves on each pass and its old world matrices
        // can't serve again.
        x = x == 0 ? 1 : 0;
        root.SetPosition(Vector3T<double>(x, 0, 0));
        root.EnsureWorldData(false);
        benchmark::DoNotOptimize(leaf.GetLocalToWorldMatrix()._41);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(nodes.size()));
}
BENCHMARK(BM_Ecs_HierarchyUpdate)->Unit(benchmark::kMicrosecond);

void BM_Loop_HierarchyUpdate(benchmark::State& state)
{
    std::vector<MatrixT<double>> local, world;
    std::vector<int> parent;
    // The three vectors run in parallel, indexed by node number. The root's parent of -1 is never
    // used as an index, because the multiplying loop starts at 1.
    auto add = [&](int p) {
        const int n = static_cast<int>(local.size());
        Transform t = LocalOf(n);
        local.push_back(t.GetLocalMatrix());
        world.push_back(MatrixT<double>::Identity());
        parent.push_back(p);
    };
    add(-1);
    for (int c = 0; c < kChains; ++c)
        for (int d = 0; d < kChainLength; ++d) add(d == 0 ? 0 : static_cast<int>(local.size()) - 1);
    double x = 0;
    for (auto _ : state) {
        x = x == 0 ? 1 : 0;
        // The fourth row holds the translation, so this is the counterpart of SetPosition(x, 0, 0)
        // and leaves the rest of the matrix alone.
        local[0]._41 = x;
        local[0]._42 = 0;
        local[0]._43 = 0;
        world[0] = local[0];
        // A parent's index is below its child's, so one forward pass finds each parent's world
        // matrix already renewed: node 10 uses world[0], node 11 uses world[10]. Local stands on
        // the left because the matrices act on row vectors.
        for (size_t i = 1; i < local.size(); ++i) world[i] = local[i] * world[static_cast<size_t>(parent[i])];
        benchmark::DoNotOptimize(world.back()._41);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(local.size()));
}
BENCHMARK(BM_Loop_HierarchyUpdate)->Unit(benchmark::kMicrosecond);

} // namespace
