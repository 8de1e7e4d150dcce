/*
 * Checks how cameras, systems and displays work together when a framework is updated and rendered
 * over a live entity world. Tests create entities, call Update so that cameras become entries of
 * their target display, then read those entries or call Render, where recording systems turn the
 * passes into text to compare. Entity changes are buffered, so a destroyed entity lives on until a
 * flush. The fixture's framework and the client world are shared by all these steps and reset
 * around each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ecs/kvgameframework.h"
#include "ecs/kvgameobject.h"
#include "engine/ecs/kvscenetest.h"
#include "input/kvgamewindow.h"
#include "integrate/kvintegratedenv.h"
#include "support/kvtestutil.h"
#include "utils/kvexception.h"

using namespace Kelvane;
using ECS::ComponentID;
using KvSceneTest::Vector3Near;

namespace {

// The scene runs on the client's thread; every test starts and ends with an empty client world.
class Scene : public ::testing::Test {
protected:
    // The thread is made the client's first, because which world Manager() reaches depends on the
    // calling thread's side. The projection test counts on the 800 by 600 window.
    void SetUp() override
    {
        IntegratedEnv::SetCurrentClientThread();
        Manager().RemoveAll();
        g_gameWindow.SetWindowSize(800, 600);
        framework.Init();
    }
    // Also runs after tests that have called Exit themselves or moved the framework away, so Exit
    // has to accept a framework that is not running.
    void TearDown() override
    {
        framework.Exit();
        Manager().RemoveAll();
    }
    static ECS::EntityManager& Manager() { return ECS::EntityManager::GetInstance(); }

    // Components can be set right after being added, before any flush. The field of view doubles
    // as a label by which tests tell entries apart.
    GameObject MakeCamera(uint32_t display, float fov, double x = 0)
    {
        GameObject o = GameObject::Instantiate();
        o.AddComponent(ComponentID::Camera);
        o.GetComponent<ECS::CameraComponent>()->SetTargetDisplay(display);
        o.GetComponent<ECS::CameraComponent>()->SetFov(fov);
        o.GetComponent<ECS::TransformComponent>()->SetPosition(Vector3T<double>(x, 0, 0));
        return o;
    }
    DisplayInfo& Display(int d) { return framework.GetCurrentScene()[d]; }

    GameFramework framework;
};

// Logs each run with the field of view of the camera entry it was given.
class LoggingRenderSystem : public RenderSystemWrapper {
public:
    // The framework belongs to the fixture and outlives the locals of a test body. The log is
    // therefore touched only while running, not on destruction, and a test that passes a destroyed
    // flag has to have the system deleted before the flag goes out of scope.
    LoggingRenderSystem(GameFramework* f, std::vector<std::string>& log, std::string name, bool* destroyed = nullptr)
        : RenderSystemWrapper(f, {ComponentID::MeshFilter}), m_log(log), m_name(std::move(name)), m_destroyed(destroyed)
    {
    }
    ~LoggingRenderSystem() override
    {
        if (m_destroyed) *m_destroyed = true;
    }
    void Begin() override
    {
        // Three characters are enough to name a camera: 0.6f prints as 0.600000 and is logged as
        // 0.6. A null camera marks the screen-space pass.
        m_log.push_back(m_name + " " +
                        (GetCamera() ? std::to_string(GetCamera()->cameraData.fov).substr(0, 3) : std::string("screen")));
    }
    void Update(uint32_t, uint32_t) override { m_log.push_back(m_name + " draws"); }

private:
    std::vector<std::string>& m_log;
    std::string m_name;
    bool* m_destroyed;
};

// Visits entities with a Gravity component; what it does per entity is given.
class VisitingSystem : public SystemWrapper {
public:
    using Visit = std::function<void(VisitingSystem&, const ECS::Entity&)>;
    // No framework is passed, as tests start this system themselves with Run. An empty visit is
    // allowed and merely records the entity.
    VisitingSystem(Visit visit) : SystemWrapper(nullptr, {ComponentID::Gravity}), m_visit(std::move(visit)) {}
    void Begin() override { visited.clear(); }
    void Update(uint32_t index, uint32_t version) override
    {
        visited.push_back(ECS::Entity(index, version));
        if (m_visit) m_visit(*this, ECS::Entity(index, version));
    }
    void End() override { ended = true; }
    // Only meaningful during a visit, when there is a current record. Gravity is required by this
    // system, so the pointer is used unchecked.
    int32_t CurrentGravityValue() const { return CurrentComponent<ECS::GravityComponent>()->values[0]; }
    // Camera is not among the required components, so null is an ordinary answer here.
    bool CurrentHasCamera() const { return CurrentComponent<ECS::CameraComponent>() != nullptr; }

    std::vector<ECS::Entity> visited;
    bool ended = false;

private:
    Visit m_visit;
};

} // namespace

TEST_F(Scene, CameraPassFillsEachDisplayAndRenderVisitsThemInOrder)
{
    std::vector<std::string> log;
    framework.SetMeshRenderSystem(std::make_unique<LoggingRenderSystem>(&framework, log, "mesh"));
    framework.SetCanvasRenderSystem(std::make_unique<LoggingRenderSystem>(&framework, log, "canvas"));
    // The camera for display 3 is created first, yet its 0.7 must be logged last: Render goes by
    // display number, and within display 0 by entry order, 0.5 before 0.6.
    MakeCamera(3, 0.7f);
    MakeCamera(0, 0.5f);
    MakeCamera(0, 0.6f);
    GameObject mesh = GameObject::Instantiate();
    // One matching entity gives one "draws" line per pass: four lines for each of three cameras,
    // then two for the screen pass, fourteen in all.
    mesh.AddComponent(ComponentID::MeshFilter);

    framework.Update();
    EXPECT_EQ(Display(0).entries.Count(), 2);
    EXPECT_EQ(Display(3).entries.Count(), 1);
    for (int d : {1, 2, 4, 5, 6, 7}) EXPECT_EQ(Display(d).entries.Count(), 0) << d;
    framework.Render();
    EXPECT_EQ(log, (std::vector<std::string>{"mesh 0.5", "mesh draws", "canvas 0.5", "canvas draws", "mesh 0.6",
                                             "mesh draws", "canvas 0.6", "canvas draws", "mesh 0.7", "mesh draws",
                                             "canvas 0.7", "canvas draws", "canvas screen", "canvas draws"}))
        << "the screen-space pass comes once, after every camera";
    // Without a camera the screen-space pass still runs.
    log.clear();
    // The mesh goes along with the cameras, so the canvas pass begins but draws nothing, and the
    // mesh system does not begin at all.
    Manager().RemoveAll();
    framework.Update();
    framework.Render();
    EXPECT_EQ(log, (std::vector<std::string>{"canvas screen"}));
}

TEST_F(Scene, EntriesFollowCamerasComingGoingAndMoving)
{
    GameObject a = MakeCamera(0, 0.5f, 1);
    GameObject b = MakeCamera(0, 0.6f, 2);
    framework.Update();
    ASSERT_EQ(Display(0).entries.Count(), 2);
    EXPECT_EQ(b.GetComponent<ECS::CameraComponent>()->GetDataIndexInTargetDisplay(), 1);

    // The first camera goes: the second takes its entry, with its own data and matrices.
    GameObject::Destroy(a);
    framework.Update();
    ASSERT_EQ(Display(0).entries.Count(), 1);
    const CameraDisplayData& entry = Display(0).entries[0];
    EXPECT_EQ(entry.cameraData.fov, 0.6f);
    // A view matrix takes the camera's own position to the origin. The remaining camera stands at
    // x = 2, so a matrix left over from the first one, at x = 1, would give 1 instead of 0.
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(entry.viewMatrix, 2, 0, 0), 0, 0, 0));
    EXPECT_EQ(b.GetComponent<ECS::CameraComponent>()->GetDataIndexInTargetDisplay(), 0);

    // Moving the camera moves its view; a new display takes it.
    b.GetComponent<ECS::TransformComponent>()->SetPosition(Vector3T<double>(5, 0, 0));
    framework.Update();
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(Display(0).entries[0].viewMatrix, 5, 0, 0), 0, 0, 0));
    b.GetComponent<ECS::CameraComponent>()->SetTargetDisplay(1);
    framework.Update();
    EXPECT_EQ(Display(0).entries.Count(), 0);
    ASSERT_EQ(Display(1).entries.Count(), 1);
    EXPECT_TRUE(Display(1).entries[0].valid);
}

TEST_F(Scene, EntryNumbersFollowThePassEvenForUnchangedEntries)
{
    // Two cameras alike in every way: the second one's entry needs no recomputation when the
    // first goes, but its number changes.
    GameObject a = MakeCamera(0, 0.5f);
    GameObject b = MakeCamera(0, 0.5f);
    framework.Update();
    EXPECT_EQ(b.GetComponent<ECS::CameraComponent>()->GetDataIndexInTargetDisplay(), 1);
    GameObject::Destroy(a);
    framework.Update();
    ASSERT_EQ(Display(0).entries.Count(), 1);
    // A number left at 1 would point past the only entry.
    EXPECT_EQ(b.GetComponent<ECS::CameraComponent>()->GetDataIndexInTargetDisplay(), 0);
}

TEST_F(Scene, ProjectionFollowsTheWindowSize)
{
    // About 60 degrees, for which 1 / tan(30 degrees) is 1.7320508. The horizontal term is also
    // divided by the aspect ratio: at 800 by 600 it is 1.7320508 * 0.75, about 1.299, and in a
    // square window the full value.
    MakeCamera(0, 1.0471975f);
    framework.Update();
    EXPECT_NEAR(Display(0).entries[0].projectionMatrix._11, 1.7320508f * 600 / 800, 1e-5);
    // Neither camera nor transform is touched, so the entry has to be renewed because of the
    // window size alone.
    g_gameWindow.SetWindowSize(600, 600);
    framework.Update();
    EXPECT_NEAR(Display(0).entries[0].projectionMatrix._11, 1.7320508f, 1e-5);
    EXPECT_EQ(Display(0).entries[0].outputSize, Size<unsigned int>(600, 600));
}

TEST_F(Scene, CameraUnderAMovingParentKeepsUp)
{
    GameObject rig = GameObject::Instantiate();
    GameObject eye = MakeCamera(0, 0.5f, 1);
    rig.AddChild(eye);
    framework.Update();
    EXPECT_TRUE(Vector3Near(Display(0).entries[0].worldTRS.position, 1, 0, 0));
    // Only the parent changes. The camera's own position is still (1, 0, 0), so the update has to
    // notice a change further up and arrive at (1, 10, 0).
    rig.GetComponent<ECS::TransformComponent>()->SetPosition(Vector3T<double>(0, 10, 0));
    framework.Update();
    EXPECT_TRUE(Vector3Near(Display(0).entries[0].worldTRS.position, 1, 10, 0));
    EXPECT_TRUE(Vector3Near(KvSceneTest::Apply(Display(0).entries[0].viewMatrix, 1, 10, 0), 0, 0, 0));
}

TEST_F(Scene, SystemsWalkMatchingRecordsWhileChangesWait)
{
    std::vector<GameObject> objects;
    for (int i = 0; i < 3; ++i) {
        objects.push_back(GameObject::Instantiate());
        objects.back().AddComponent(ComponentID::Gravity);
        objects.back().GetComponent<ECS::GravityComponent>()->values[0] = i;
    }
    objects[1].AddComponent(ComponentID::Camera); // another archetype, still a match
    GameObject::Instantiate();                    // no Gravity: never visited

    std::vector<int32_t> seen;
    bool cameraSeen = false;
    VisitingSystem system([&](VisitingSystem& s, const ECS::Entity& e) {
        seen.push_back(s.CurrentGravityValue());
        cameraSeen = cameraSeen || s.CurrentHasCamera();
        // Structural changes inside the walk wait for the next flush.
        GameObject(e).AddComponent(ComponentID::MeshFilter);
        GameObject::Destroy(GameObject(e));
        // The new entity has Gravity too, so if it joined the store during the walk it could be
        // visited and push the count past three.
        GameObject extra = GameObject::Instantiate();
        extra.AddComponent(ComponentID::Gravity);
        GameObject::Flush();
    });
    system.Run();
    EXPECT_EQ(system.visited.size(), 3u) << "buffered entities were flushed before the walk";
    // Archetype by archetype: 0 and 2 share one, in record order; 1 has its own.
    ASSERT_EQ(seen.size(), 3u);
    const auto at = [&](int32_t v) { return std::find(seen.begin(), seen.end(), v) - seen.begin(); };
    EXPECT_LT(at(0), at(2));
    // Neighbours whichever archetype is walked first: the orders 0, 2, 1 and 1, 0, 2 both pass.
    EXPECT_EQ(std::abs(at(0) - at(2)), 1);
    EXPECT_NE(at(1), 3);
    EXPECT_TRUE(cameraSeen);
    EXPECT_TRUE(system.ended);
    for (const GameObject& o : objects) EXPECT_TRUE(o.IsAlive()) << "destroyed only at the next flush";
    GameObject::Flush();
    for (const GameObject& o : objects) EXPECT_FALSE(o.IsAlive());
}

TEST_F(Scene, AFailingSystemLeavesTheStoreUsable)
{
    GameObject o = GameObject::Instantiate();
    o.AddComponent(ComponentID::Gravity);
    VisitingSystem failing([](VisitingSystem&, const ECS::Entity&) { throw std::runtime_error("system failed"); });
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { failing.Run(); }), "system failed");
    EXPECT_FALSE(failing.ended);
    // Flushes are held back while a walk is on. If the exception left that state behind, the
    // object would still be alive after this flush.
    GameObject::Destroy(o);
    GameObject::Flush();
    EXPECT_FALSE(o.IsAlive()) << "flushing works again after the failed walk";
    struct NoSuchKind : SystemWrapper {
        NoSuchKind() : SystemWrapper(nullptr, {ComponentID::Camera, static_cast<ComponentID>(8)}) {}
        void Update(uint32_t, uint32_t) override {}
    };
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([] { NoSuchKind bad; }), "invalid bitset<N> position");
}

TEST_F(Scene, SystemsSeeOnlyTheirOwnSidesEntities)
{
    // Written on the server thread and read here only after join, which orders the two accesses.
    ECS::Entity serverEntity;
    std::thread server([&] {
        IntegratedEnv::SetCurrentServerThread();
        GameObject o = GameObject::Instantiate();
        o.AddComponent(ComponentID::Camera);
        GameObject::Flush();
        serverEntity = o.GetEntity();
    });
    server.join();
    framework.Update();
    for (int d = 0; d < GameFramework::kDisplayCount; ++d) EXPECT_EQ(Display(d).entries.Count(), 0);
    // Shows that the server's camera did exist, so the empty displays come from the separation of
    // the two worlds.
    EXPECT_TRUE(ECS::EntityManager::GetInstance(NetMode::Server).IsAlive(serverEntity));
    // The fixture clears only the client world.
    ECS::EntityManager::GetInstance(NetMode::Server).RemoveAll();
}

TEST_F(Scene, ExitDeletesTheSystemsAndEmptiesTheDisplays)
{
    std::vector<std::string> log;
    bool meshGone = false;
    framework.SetMeshRenderSystem(std::make_unique<LoggingRenderSystem>(&framework, log, "mesh", &meshGone));
    MakeCamera(0, 0.5f);
    framework.Update();
    ASSERT_TRUE(framework.IsRunning());
    framework.Exit();
    EXPECT_TRUE(meshGone);
    EXPECT_FALSE(framework.IsRunning());
    EXPECT_EQ(framework.GetCameraSystem(), nullptr);
    EXPECT_EQ(Display(0).entries.Count(), 0);
    framework.Update();
    framework.Render();
    EXPECT_TRUE(log.empty()) << "nothing runs after Exit";
    // Init can follow Exit. Exit did not remove the camera entity, so it gets its entry again
    // without being recreated.
    framework.Init();
    framework.Update();
    EXPECT_EQ(Display(0).entries.Count(), 1);

    GameFramework::SetCurrent(&framework);
    {
        // The move carries over the scene, the running state and the role of current framework, so
        // the current pointer must now lead to the new object.
        GameFramework moved(std::move(framework));
        EXPECT_EQ(GameFramework::GetCurrent(), &moved);
        EXPECT_EQ(moved.GetCurrentScene()[0].entries.Count(), 1);
        EXPECT_FALSE(framework.IsRunning());
    }
    EXPECT_EQ(GameFramework::GetCurrent(), nullptr) << "a destroyed framework is no longer current";
}

TEST_F(Scene, GameObjectOperations)
{
    GameObject parent = GameObject::Instantiate();
    GameObject child = GameObject::Instantiate();
    EXPECT_EQ(parent.ToString(), ECS::EntityManager::GetInstance().GetInfo(parent.GetEntity()));
    // Linking an object to itself is ignored from either side, without an exception.
    parent.AddChild(parent);
    parent.SetParent(parent);
    EXPECT_EQ(parent.GetChildren().Count(), 0);
    child.SetParent(parent);
    EXPECT_EQ(parent.GetChildren().Vector(), (std::vector<ECS::Entity>{child.GetEntity()}));

    child.AddComponentByRawID(3);
    EXPECT_TRUE(child.HasComponent(ComponentID::Camera));
    child.GetComponent<ECS::CameraComponent>()->SetFov(0.4f);
    child.RemoveComponentByRawID(3);
    GameObject::Flush();
    EXPECT_FALSE(child.HasComponent(ComponentID::Camera));
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { child.AddComponentByRawID(9); }),
              "Cannot get key from dictionary.");
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { child.RemoveComponentByRawID(-1); }),
              "Cannot get key from dictionary.");

    child.GetComponent<ECS::TransformComponent>()->SetPosition(Vector3T<double>(4, 0, 0));
    GameObject copy = GameObject::Instantiate(child);
    EXPECT_NE(copy, child);
    EXPECT_EQ(copy.GetComponent<ECS::TransformComponent>()->GetPosition(), Vector3T<double>(4, 0, 0));

    // A handle whose entity has gone.
    GameObject::Destroy(parent);
    GameObject::Flush();
    // The handle keeps its id after the entity is gone and prints it with Invalid, whereas a
    // default handle has no id to print.
    const IString gone = parent.ToString();
    EXPECT_TRUE(gone.StartsWith("{ GameObject ID:")) << gone.c_str();
    EXPECT_NE(gone.Str().find(" Invalid }"), std::string::npos) << gone.c_str();
    // Destroying through a dead handle must neither fail nor reach another entity; the former
    // child is still alive afterwards.
    GameObject::Destroy(parent);
    GameObject::Flush();
    EXPECT_TRUE(child.IsAlive());
    EXPECT_EQ(GameObject().ToString(), IString("{ GameObject Invalid }"));
}
