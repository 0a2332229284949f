// The game while a hostile server on loopback sends what fits under the byte limits: six
// avatars of 16384 x 2048 pixels in a ranking, an 8 MiB answer of empty objects, a ranking
// of 24,000 players (flicked down, then to its end and back), a language pack of 100,000
// keys, and the largest pack that is stored. Each case runs in
// a process of its own, on the headless front-end at 720 x 1280, against the same game at
// rest. Counters: rest_MB and peak_MB (resident memory), over_rest_MB, longest_ms (the
// longest frame, update and drawing). Goals: over_rest_MB under 64, longest_ms under 50.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "Tavrik.hpp"
#include "Tavrik_Box.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang.hpp"
#include "engine/engine.hpp"
#include "engine/testing.hpp"
#include "engine/testing_pictures.hpp"
#include "engine_sdl/engine_sdl.hpp"
#include "scene/game_scene.hpp"

namespace {

// Measures memory and frame time by forking a child for each case, so that what one case leaves
// allocated cannot count in the next. The child runs server, game and frames together, first at
// rest for a baseline and then with the case's answer requested, and sends its Result back through
// a pipe for the parent to turn into counters. The enumerators are also the benchmark's arguments,
// 0 for Rest to 5 for Full_pack, so their order has to match the label table and the registered
// range.
enum class Attack { Rest, Huge_avatars, Empty_objects, Long_ranking, Big_pack, Full_pack };

// The kernel gives the figure in kB after a six-character prefix; stod skips the blanks before the
// number and stops at the unit, so 204800 kB becomes 200. Without such a line or file the result
// is 0.
double rss_mb() {
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Player i gets score n - i, so the entries come highest first, from n down to 1. The avatar
// number is i % avatars, which must not be zero: 6 and 6 give six different addresses, while
// 24,000 and 1 make every player share number 0.
std::string ranking_answer(int n, const std::string& avatar_base, int avatars) {
    std::string out = R"([{"document":{"name":"projects/demo/databases/(default)/documents/app/)"
                      R"(slot","fields":{"rank":{"arrayValue":{"values":[)";
    for (int i = 0; i < n; ++i) {
        if (i) out += ',';
        const std::string id = std::to_string(i);
        out += R"({"mapValue":{"fields":{"user":{"mapValue":{"fields":{"id":{"stringValue":"u)" +
               id + R"("},"name":{"stringValue":"Player )" + id +
               R"("},"avatar":{"stringValue":")" + avatar_base + std::to_string(i % avatars) +
               R"(.png"},"lang":{"stringValue":"en"}}}},"type":{"stringValue":"0"},)"
               R"("scores":{"stringValue":")" +
               std::to_string(n - i) + R"("}}}})";
    }
    out += R"(]}}},"createTime":"2025-01-01T00:00:00Z","updateTime":"2025-01-01T00:00:00Z"},)"
           R"("readTime":"2025-01-02T00:00:00Z"}])";
    return out;
}

// Each turn adds three characters, and the loop stops while there is room for the closing ones.
// For 8 MiB (8388608) it stops at 8388604 characters, and the last object and bracket bring the
// text to 8388607, holding 2796202 objects.
std::string empty_objects(std::size_t bytes) {
    std::string out = "[";
    while (out.size() + 4 < bytes) out += "{},";
    out += "{}]";
    return out;
}

// Keys run from k0 to k(keys - 1), each text ending in its own number plus text_bytes of filler,
// so no two texts are equal. The filler makes a pack large by its texts instead of by its key
// count.
std::string pack_document(int keys, std::size_t text_bytes = 0) {
    const std::string filler(text_bytes, 'x');
    std::string out = R"({"name":"projects/demo/databases/(default)/documents/lang_app/xx",)"
                      R"("fields":{)";
    for (int i = 0; i < keys; ++i) {
        if (i) out += ',';
        out += "\"k" + std::to_string(i) + R"(":{"stringValue":"Text )" + std::to_string(i) +
               filler + "\"}";
    }
    out += R"(},"createTime":"2025-01-01T00:00:00Z","updateTime":"2025-01-01T00:00:00Z"})";
    return out;
}

// Crosses the pipe as raw bytes, so it must stay trivially copyable: a string or pointer in here
// would mean nothing in the parent.
struct Result {
    double rest_mb = 0;
    double peak_mb = 0;
    double longest_ms = 0;
    double rest_longest_ms = 0;
};

// In the child: the game, the server, the attack, the frames.
Result run(Attack attack) {
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(1);
    const std::string huge = engine::make_large_png(16384, 2048);
    engine::ImageRGBA face(64, 64, {250, 200, 0, 255});
    const std::string small = engine::encode_png(face);
    // Any number matches and gets the same bytes, so one encoded picture serves several addresses
    // that differ only in their number.
    server.Get(R"(/huge\d+\.png)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(huge, "image/png");
    });
    server.Get(R"(/small\d+\.png)", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(small, "image/png");
    });
    // Bound before the answers are built, because the avatar addresses inside a ranking contain
    // the port.
    const int port = server.bind_to_any_port("127.0.0.1");
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    std::string answer;
    switch (attack) {
        case Attack::Huge_avatars:
            answer = ranking_answer(6, base + "/huge", 6);
            break;
        case Attack::Empty_objects:
            answer = empty_objects(std::size_t{8} << 20);
            break;
        case Attack::Long_ranking:
            answer = ranking_answer(24'000, base + "/small", 1);
            break;
        default:
            break;
    }
    // About the largest pack that is stored: 2,000 texts, some 450 KB.
    const std::string pack = attack == Attack::Big_pack    ? pack_document(100'000)
                             : attack == Attack::Full_pack ? pack_document(2'000, 200)
                                                           : "";
    // Types it does not compress: the server's own brotli would be the slowest part.
    server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(answer, "application/octet-stream");
    });
    server.Get(".*/lang_app/xx", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(pack, "application/octet-stream");
    });
    // Started only once answer and pack are complete: the handlers read them by reference from the
    // server's threads, without a lock.
    std::thread listener([&] { server.listen_after_bind(); });

    engine_sdl::FrontendOptions o;
    o.headless = true;
    o.audio = false;
    o.width = 720;
    o.height = 1280;
    engine_sdl::Frontend fe(o);
    app::GameConfig config;
    config.make_picture = [&fe](const std::string& name, const std::string& emoji, int size) {
        engine::ImageRGBA img = engine_sdl::rasterize_emoji(fe.fonts(), emoji, size);
        return img.empty() ? engine::SpritePtr{} : engine::make_sprite(name, std::move(img));
    };
    engine::TestPlatform tp{7};
    tp.platform().input = &fe.input();
    // Stored settings on the disk, as the game keeps them.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("bench_hostile_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::unique_ptr<engine::Prefs> prefs = engine::make_sqlite_prefs(dir / "prefs.sqlite");
    // The platform gets only a raw pointer; the block below ends the scene before prefs is reset.
    tp.platform().prefs = prefs.get();
    Result r;
    {
        auto scene = std::make_unique<engine::Scene>(tp.platform());
        app::Game_Scene parts = app::build_game_scene(*scene, config);
        fe.attach(*scene);
        Tavrik& hub = *parts.hub;
        app::use_document_service(hub, base);
        hub.server->projectId = "demo";
        hub.Dezezozaviv_AppId = "slot";

        double longest = 0;
        double peak = 0;
        // The time covers update and drawing only. Reading the memory and the sleep come after the
        // clock is read; the sleep gives the server and any background work real time between
        // frames, while game time still advances by 1/60 s.
        auto frame = [&] {
            const auto t0 = std::chrono::steady_clock::now();
            scene->tick(1.0f / 60);
            fe.present();
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
            longest = std::max(longest, ms);
            peak = std::max(peak, rss_mb());
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        };
        // Settled: start-up done, the intro over.
        for (int i = 0; i < 240; ++i) frame();
        // The baseline is taken after the 240 settling frames. The next 120 frames give the
        // longest frame at rest, then both maxima start afresh so that start-up cannot count
        // against the case.
        r.rest_mb = rss_mb();
        longest = 0;
        for (int i = 0; i < 120; ++i) frame();
        r.rest_longest_ms = longest;
        longest = 0;
        // Starting from the baseline keeps over_rest_MB from going below zero.
        peak = r.rest_mb;

        switch (attack) {
            case Attack::Huge_avatars:
            case Attack::Empty_objects:
            case Attack::Long_ranking:
                hub.game->Show_List_Top_player();
                break;
            case Attack::Big_pack:
            case Attack::Full_pack:
                hub.lang->Select_lang("xx");
                break;
            case Attack::Rest:
                break;
        }
        for (int i = 0; i < 400; ++i) {
            // Flicked down two rows a frame (120 a second), then to the end of the list
            // and back to its top.
            if (attack == Attack::Long_ranking && hub.game->box_top_player) {
                // The box exists only once the ranking has been answered and shown, while i counts
                // on regardless. If it appears at frame 40, the first position set is 1 -
                // 80/24000, about 0.997.
                Tavrik_Box& box = *hub.game->box_top_player;
                if (box.UI && box.UI->scrollRect) {
                    engine::ScrollRect& sr = *box.UI->scrollRect;
                    // Position 1 is the top and 0 the end. The flick reaches 1 - 598/24000, about
                    // 0.975, at frame 299; the jumps to the end and back to the top then hold for
                    // 50 frames each.
                    const float one_row = 1.0f / 24'000.0f;
                    if (i < 300) sr.set_vertical_normalized_position(1.0f - 2 * one_row * i);
                    if (i == 300) sr.set_vertical_normalized_position(0);
                    if (i == 350) sr.set_vertical_normalized_position(1);
                }
            }
            frame();
        }
        r.peak_mb = peak;
        r.longest_ms = longest;
    }
    // Closes the store before its folder is deleted.
    prefs.reset();
    std::filesystem::remove_all(dir);
    server.stop();
    // The handlers refer to locals of this function, so the listener has to finish before they go;
    // destroying a thread that is still joinable would also terminate the process.
    listener.join();
    return r;
}

void BM_HostileServer(benchmark::State& state) {
    const auto attack = static_cast<Attack>(state.range(0));
    Result r;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) {
            state.SkipWithError("pipe");
            return;
        }
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const Result child = run(attack);
            (void)!write(fds[1], &child, sizeof child);
            // Leaves without static destructors or flushing stdio, so output the parent had
            // buffered before the fork is not printed a second time.
            _exit(0);
        }
        // With the parent's copy of the write end closed, a child that dies early makes read
        // return 0 instead of blocking for good.
        close(fds[1]);
        const bool got = read(fds[0], &r, sizeof r) == static_cast<ssize_t>(sizeof r);
        close(fds[0]);
        int status = 0;
        // Reaps the child, on the failure path too, and keeps the next case from starting while
        // this one still runs.
        waitpid(pid, &status, 0);
        if (!got) {
            state.SkipWithError("the game's process ended without a result");
            return;
        }
    }
    state.counters["rest_MB"] = r.rest_mb;
    state.counters["peak_MB"] = r.peak_mb;
    state.counters["over_rest_MB"] = r.peak_mb - r.rest_mb;
    state.counters["longest_ms"] = r.longest_ms;
    state.counters["rest_longest_ms"] = r.rest_longest_ms;
    static const char* const names[] = {"at rest",
                                        "six avatars of 16384 x 2048",
                                        "8 MiB of empty objects",
                                        "ranking of 24,000 players",
                                        "pack of 100,000 keys",
                                        "pack of 2,000 keys, 450 KB"};
    state.SetLabel(names[state.range(0)]);
}
// Real time is used because the work happens in the child, which the parent's CPU time does not
// include. A new case needs the range extended along with the enum and the labels.
BENCHMARK(BM_HostileServer)
    ->DenseRange(0, 5)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
