// Event dispatch: a steady flow of window events queued and drained into the input devices, as
// the client does at the start of each update tick. Counts heap allocations with a replaced
// global operator new: in steady state draining must allocate nothing per event.
//
// Peer: the same events through Queue<Event> (a std::deque), the container a queue of events
// would naturally be, to show the cost of its node allocations against the ring buffer.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "input/kvinput.h"
#include "utils/kvstack.h"

namespace {
std::atomic<long long> g_allocations{0};
}

// The replacement pair is malloc/free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace Kelvane;

namespace {

constexpr int kBatch = 1024;

// One tick's worth of mixed events: pointer drags with both buttons, cursor moves, keys, typing,
// editing keys, scrolling and resizes.
void AddBatch(EventQueue& queue, int& counter)
{
    for (int i = 0; i < kBatch; i += 16) {
        const float x = static_cast<float>((counter + i) % 100) / 100.0f;
        const Vector2T<float> p(x, 1.0f - x);
        queue.AddEvent(Event::MousePositionChangeEvent(p));
        queue.AddEvent(Event::TouchDownEvent(TouchEventElement(0, p, Vector2T<float>())));
        queue.AddEvent(Event::TouchMoveEvent(TouchEventElement(0, p, Vector2T<float>(0.01f, 0.0f))));
        queue.AddEvent(Event::MousePositionChangeEvent(p));
        queue.AddEvent(Event::TouchMoveEvent(TouchEventElement(0, p, Vector2T<float>(0.01f, 0.0f))));
        queue.AddEvent(Event::TouchUpEvent(TouchEventElement(0, p, Vector2T<float>(0.02f, 0.0f))));
        queue.AddEvent(Event::TouchDownEvent(TouchEventElement(5, p, Vector2T<float>())));
        queue.AddEvent(Event::TouchUpEvent(TouchEventElement(5, p, Vector2T<float>())));
        queue.AddEvent(Event::KeyEvent(Keys::LeftControl, true));
        queue.AddEvent(Event::KeyEvent(Keys::S, true));
        queue.AddEvent(Event::TextInputEvent(19, 2));
        queue.AddEvent(Event::KeyEvent(Keys::S, false));
        queue.AddEvent(Event::KeyEvent(Keys::LeftControl, false));
        queue.AddEvent(Event::TextInputEvent(0x4E2D, 0));
        queue.AddEvent(Event::EditingKeyEvent(Keys::Left, 0));
        queue.AddEvent(Event::ScrollChangedEvent(0.0, (i & 32) ? 1.0 : -1.0));
    }
    ++counter;
}

struct Listeners {
    long long touches = 0, keys = 0, typed = 0, scrolls = 0;

    explicit Listeners(Input& input)
    {
        for (int i = 0; i < 4; ++i) {
            input.GetTouchDownListeners().Add([this](const TouchLocation&, bool&) { ++touches; });
            input.GetTouchMovingListeners().Add([this](const TouchLocation&, bool&) { ++touches; });
            input.GetTouchUpListeners().Add([this](const TouchLocation&, bool&) { ++touches; });
        }
        input.GetTouchDownFinishCheckingListeners().Add([this](const TouchLocation&) { ++touches; });
        Keyboard& keyboard = input.GetKeyboard();
        keyboard.GetPressDownTrigger(Keys::S).listeners->AddNativeListener([this] { ++keys; });
        keyboard.GetPressUpTrigger(Keys::S).listeners->AddNativeListener([this] { ++keys; });
        keyboard.GetHotKeyCombination(Keys::LeftControl, Keys::S, Keys::None).listeners->AddNativeListener([this] { ++keys; });
        keyboard.GetTextListeners().Add([this](unsigned) { ++typed; });
        keyboard.GetEditingKeyListeners().Add([this](Keys) { ++typed; });
        input.GetMouse().GetScrollListener().Add([this](double, double) { ++scrolls; });
    }
};

void BM_EventQueueDispatch(benchmark::State& state)
{
    Input input;
    GameWindow window;
    window.SetDesignResolution(Size<unsigned int>(1280, 720), 720);
    EventQueue queue(input, window);
    Listeners listeners(input);
    int counter = 0;
    // Warm up: the first batch creates the triggers, maps and list capacities.
    AddBatch(queue, counter);
    queue.ProcessEvents();
    input.Update();

    const long long before = g_allocations.load();
    long long events = 0;
    for (auto _ : state) {
        AddBatch(queue, counter);
        queue.ProcessEvents();
        input.Update();
        events += kBatch;
    }
    const long long allocations = g_allocations.load() - before;
    state.SetItemsProcessed(events);
    state.counters["events_per_s"] = benchmark::Counter(static_cast<double>(events), benchmark::Counter::kIsRate);
    state.counters["allocs_per_event"] = static_cast<double>(allocations) / static_cast<double>(events);
    benchmark::DoNotOptimize(listeners.touches + listeners.keys + listeners.typed + listeners.scrolls);
}
BENCHMARK(BM_EventQueueDispatch);

// The queueing alone, ring buffer against Queue<Event>: the same batch of events pushed and
// popped, tick after tick.
std::vector<Event> MakeBatch()
{
    Input input;
    GameWindow window;
    EventQueue source(input, window);
    int counter = 0;
    AddBatch(source, counter);
    std::vector<Event> batch;
    Event e;
    while (source.Pop(e)) batch.push_back(e);
    return batch;
}

void BM_RingQueuePushPop(benchmark::State& state)
{
    const std::vector<Event> batch = MakeBatch();
    Input input;
    GameWindow window;
    EventQueue queue(input, window);
    const long long before = g_allocations.load();
    long long events = 0;
    Event e;
    for (auto _ : state) {
        for (const Event& event : batch) queue.AddEvent(event);
        while (queue.Pop(e)) benchmark::DoNotOptimize(e);
        events += static_cast<long long>(batch.size());
    }
    state.SetItemsProcessed(events);
    state.counters["allocs_per_event"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(events);
}
BENCHMARK(BM_RingQueuePushPop);

void BM_DequeQueuePushPop(benchmark::State& state)
{
    const std::vector<Event> batch = MakeBatch();
    Queue<Event> queue;
    const long long before = g_allocations.load();
    long long events = 0;
    for (auto _ : state) {
        for (const Event& event : batch) queue.Push(event);
        while (queue.Count() > 0) benchmark::DoNotOptimize(queue.Pop());
        events += static_cast<long long>(batch.size());
    }
    state.SetItemsProcessed(events);
    state.counters["allocs_per_event"] =
        static_cast<double>(g_allocations.load() - before) / static_cast<double>(events);
}
BENCHMARK(BM_DequeQueuePushPop);

} // namespace
