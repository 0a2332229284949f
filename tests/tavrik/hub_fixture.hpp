#pragma once
// A scene as the game builds it: "Canvas" and "Tavrik" with the real window
// templates, on the test platform.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "scene/tavrik_scene.hpp"

namespace tavrik_test {

class Counting_http : public engine::Http {
  public:
    explicit Counting_http(engine::Http& real) : real_(real) {}
    std::vector<std::string> sent;  // method, address and body

    engine::HttpExchangePtr send(engine::HttpRequest rq) override {
        sent.push_back((rq.method == engine::HttpMethod::Get ? "GET " : "POST ") + rq.url + " " +
                       rq.body);
        return real_.send(std::move(rq));
    }
    void cancel(const engine::HttpExchangePtr& r) override { real_.cancel(r); }
    void poll() override { real_.poll(); }
    std::size_t in_flight() const override { return real_.in_flight(); }
    std::size_t count(std::string_view part) const {
        std::size_t n = 0;
        for (const auto& s : sent) n += s.find(part) != std::string::npos ? 1 : 0;
        return n;
    }

  private:
    engine::Http& real_;
};

// Ticks `scene` a frame at a time in real time until `done`, for answers of
// a server on loopback; false after 20 seconds.
inline bool tick_scene_until(engine::Scene& scene, const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < limit) {
        scene.tick(1.0f / 60);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

class HubTest : public ::testing::Test {
  protected:
    static constexpr float kFrame = 1.0f / 60;

    engine::TestPlatform tp;
    // Before the scene: the tasks it ends as it goes may still cancel
    // their requests through it.
    std::optional<Counting_http> counting_http;
    engine::Scene scene{tp.platform()};
    engine::Object& canvas = app::create_canvas(scene);
    Tavrik& hub = app::create_tavrik(scene);

    // Nothing listens there: a test that wants the document service starts
    // its own, and the others never reach the real one.
    HubTest() { hub.server->base_url = "http://127.0.0.1:9"; }

    // Counts what the hub sends from now on.
    Counting_http& count_requests() {
        counting_http.emplace(*tp.platform().http);
        tp.platform().http = &*counting_http;
        return *counting_http;
    }

    void tick(int frames = 1) {
        for (int i = 0; i < frames; ++i) scene.tick(kFrame);
    }
    // Game time in steps of 0.25 s.
    void run_seconds(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 0.25f) scene.tick(0.25f);
    }
    // Ticks in real time until `done`, for answers of a server on loopback;
    // false after 20 seconds.
    bool tick_until(const std::function<bool()>& done) { return tick_scene_until(scene, done); }
    void press_back() {
        tp.input().tap("Escape");
        tick();
    }
    // Live windows on the stack, oldest first.
    std::vector<engine::Object*> windows() const {
        std::vector<engine::Object*> out;
        for (const auto& w : hub.list_Window) {
            if (w) out.push_back(w.get());
        }
        return out;
    }
    engine::Object* top() const {
        auto w = windows();
        return w.empty() ? nullptr : w.back();
    }
    engine::Object* window_named(std::string_view name) const {
        for (const auto& child : canvas.children()) {
            if (!child->destroyed() && child->name == name) return child.get();
        }
        return nullptr;
    }
    std::size_t clicks() { return tp.audio().count("click"); }
};

// Passes every request on to the real client and remembers it.

// With the hub's start-up done, as the game scene runs it.
class LoadedHubTest : public HubTest {
  protected:
    void SetUp() override { hub.Load_Tavrik(); }
};

// First text below `obj` whose object is named `name`.
inline engine::Text* text_in(engine::Object& obj, std::string_view name) {
    engine::Object* o = obj.find_descendant(name);
    return o ? o->get_component<engine::Text>() : nullptr;
}

}  // namespace tavrik_test
