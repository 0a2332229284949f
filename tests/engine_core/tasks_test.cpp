/*
 * Runs coroutine tasks on a component and checks when they wake and what ends them. A task begins
 * inside start_task and runs to its first wait; after that scene.tick resumes it once its time,
 * frame or condition has come. It ends by finishing, by an exception, by stop_all_tasks, or when
 * its object is destroyed or switched off. The tests move time in steps of 0.1 seconds.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/testing.hpp"

using namespace engine;

namespace {

struct Host : Component {};

struct TaskTest : ::testing::Test {
    TestPlatform tp;
    Scene scene{tp.platform()};
    Object& obj = scene.create("host");
    Host& host = obj.add_component<Host>();
    void run(int frames, float dt = 0.1f) {
        for (int i = 0; i < frames; ++i) scene.tick(dt);
    }
};

// The pointers must outlive the task: a coroutine keeps copies of its parameters, not of what they
// point to. For the same reason most task lambdas here take pointers instead of capturing, since
// captures live in the lambda object and not in the coroutine.
Task wait_then(double s, std::vector<double>* woke, Scene* scene) {
    co_await wait_seconds(s);
    woke->push_back(scene->time());
}

TEST_F(TaskTest, WakesAfterTheRightGameTime) {
    std::vector<double> woke;
    host.start_task(wait_then(2.0, &woke, &scene));
    host.start_task(wait_then(0.5, &woke, &scene));
    // 19 frames make 1.9 seconds, enough for the half second wait but one frame short of the
    // other.
    run(19);
    ASSERT_EQ(woke.size(), 1u);
    EXPECT_NEAR(woke[0], 0.5, 1e-5);
    run(1);
    ASSERT_EQ(woke.size(), 2u);
    EXPECT_NEAR(woke[1], 2.0, 1e-5);
    EXPECT_EQ(scene.task_count(), 0u);
}

TEST_F(TaskTest, RunsAtOnceUntilItsFirstWaitAndZeroWaitsAFrame) {
    std::vector<int> steps;
    auto t = [](std::vector<int>* s) -> Task {
        s->push_back(1);
        co_await wait_seconds(0);
        s->push_back(2);
        co_await next_frame();
        s->push_back(3);
    };
    host.start_task(t(&steps));
    EXPECT_EQ(steps, (std::vector<int>{1}));
    run(1);
    // A wait of zero still gives up the rest of the frame; it does not continue within start_task.
    EXPECT_EQ(steps, (std::vector<int>{1, 2}));
    run(1);
    EXPECT_EQ(steps, (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskTest, WaitUntilAndNestedTasks) {
    bool flag = false;
    std::vector<std::string> steps;
    auto inner = [](std::vector<std::string>* s) -> Task {
        s->push_back("inner.begin");
        co_await wait_seconds(0.3);
        s->push_back("inner.end");
    };
    auto outer = [&](std::vector<std::string>* s) -> Task {
        co_await wait_until([&] { return flag; });
        s->push_back("flag");
        co_await inner(s);
        s->push_back("outer.end");
    };
    host.start_task(outer(&steps));
    run(5);
    EXPECT_TRUE(steps.empty());
    flag = true;
    run(1);
    // The inner task starts in the same frame in which the flag is seen, without a frame lost in
    // between.
    EXPECT_EQ(steps, (std::vector<std::string>{"flag", "inner.begin"}));
    run(3);
    // The outer task likewise goes on in the frame in which the inner one ends.
    EXPECT_EQ(steps, (std::vector<std::string>{"flag", "inner.begin", "inner.end", "outer.end"}));
}

// Counts how often a task's local variables are destroyed, which shows that a stopped task is
// cleaned up and not merely left asleep.
struct Guard {
    int* dtor;
    ~Guard() { ++*dtor; }
};

TEST_F(TaskTest, EndsWithItsOwnerAndWithStopAll) {
    int dtors = 0, resumed = 0;
    auto t = [](int* d, int* r) -> Task {
        Guard g{d};
        co_await wait_seconds(1);
        ++*r;
    };
    host.start_task(t(&dtors, &resumed));
    host.start_task(t(&dtors, &resumed));
    EXPECT_EQ(host.running_tasks(), 2u);
    host.stop_all_tasks();
    EXPECT_EQ(dtors, 2);
    host.start_task(t(&dtors, &resumed));
    scene.destroy(&obj);
    EXPECT_EQ(dtors, 3);
    // Two seconds, well past the one second wait, so a task still alive would have resumed.
    run(20);
    EXPECT_EQ(resumed, 0);
}

TEST_F(TaskTest, DeactivatingTheObjectEndsItsTasks) {
    int resumed = 0;
    auto t = [](int* r) -> Task {
        co_await wait_seconds(0.1);
        ++*r;
    };
    host.start_task(t(&resumed));
    obj.set_active(false);
    run(3);
    EXPECT_EQ(resumed, 0);
    EXPECT_EQ(host.running_tasks(), 0u);
}

TEST_F(TaskTest, ATaskMayStopItselfOrDestroyItsOwner) {
    int after = 0;
    auto self_stop = [](Host* h, int* a) -> Task {
        co_await next_frame();
        // A running coroutine cannot be destroyed under its own feet, so the stop takes effect at
        // its next wait.
        h->stop_all_tasks();
        ++*a;  // still runs to its next suspension
        co_await next_frame();
        ++*a;
    };
    host.start_task(self_stop(&host, &after));
    run(3);
    EXPECT_EQ(after, 1);

    auto& other = scene.create("window");
    auto& h2 = other.add_component<Host>();
    auto kill_owner = [](Object* o, int* a) -> Task {
        co_await next_frame();
        o->destroy();
        ++*a;
        co_await next_frame();
        ++*a;
    };
    h2.start_task(kill_owner(&other, &after));
    run(3);
    // One more than before: the line after destroy runs, the one after the next wait does not.
    EXPECT_EQ(after, 2);
}

TEST_F(TaskTest, ExceptionsEndTheTaskAndReachTheConsole) {
    auto bad = []() -> Task {
        co_await next_frame();
        // Thrown while tick is resuming the task, so it must be caught there and not leave the
        // tick.
        throw std::runtime_error("boom");
    };
    host.start_task(bad());
    run(2);
    EXPECT_EQ(scene.task_count(), 0u);
    EXPECT_TRUE(tp.console().contains("boom"));
}

}  // namespace
