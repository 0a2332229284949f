// Form posts and downloads against a real HTTP server on loopback.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Turns '+' into a space and "%XX" into the byte it names, so "a%26b" gives "a&b". A '%' with
// fewer than two characters after it is copied as it stands; one followed by something that is not
// hex makes std::stoi throw.
std::string url_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()) {
            // Each escape yields one raw byte, so a UTF-8 letter is rebuilt from several escapes
            // in a row. Together with the loop's own step, i moves past three characters.
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The fields of a url-encoded body in the order they were sent.
Fields parse_form(std::string_view body) {
    // The body is split at '&' and '=' before anything is decoded; decoding first would let an
    // escaped '&' inside a value cut that value in two.
    Fields out;
    while (!body.empty()) {
        const auto amp = body.find('&');
        const std::string_view pair = body.substr(0, amp);
        const auto eq = pair.find('=');
        // A pair without '=' becomes a name with an empty value, and an empty pair, as in "a&&b",
        // becomes a field with an empty name.
        out.emplace_back(url_decode(pair.substr(0, eq)),
                         eq == std::string_view::npos ? "" : url_decode(pair.substr(eq + 1)));
        // On the last pair amp is npos, and npos + 1 wraps to 0: without this break nothing would
        // be removed and the loop would not end.
        if (amp == std::string_view::npos) break;
        body.remove_prefix(amp + 1);
    }
    return out;
}

// Gives the same 200000 bytes on each call, so a test can compare a download with a fresh copy.
// Byte 40 is 280 ^ 1 = 281, cut to 25. Byte 0 is zero, so code that took the data for a C string
// would lose it.
std::string song_bytes() {
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7) ^ (i >> 5));
    return bytes;
}

class OnlineTest : public LoadedHubTest {
  protected:
    // The handlers run on the server's threads while the test ticks the hub on its own, so what
    // they record is written under the mutex.
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mutex;
    std::string content_type;
    Fields received;

    void SetUp() override {
        LoadedHubTest::SetUp();
        server.set_tcp_nodelay(true);
        // The client keeps connections alive; one request each lets stop() end at once.
        server.set_keep_alive_max_count(1);
        server.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex);
                content_type = req.get_header_value("Content-Type");
                received = parse_form(req.body);
            }
            // Echoing the form's "function" field lets a test tell from the reply which request
            // was answered: "buy coins" comes back as "ok:buy coins".
            res.set_content("ok:" + req.get_param_value("function"), "text/plain");
        });
        server.Post("/broken", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("boom", "text/plain");
        });
        server.Get("/song.mp3", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(song_bytes(), "audio/mpeg");
        });
        // Binding comes before the thread starts, so the port is known here and url() can use it.
        // On failure the assertion leaves SetUp with no thread running, which is why TearDown asks
        // joinable().
        port = server.bind_to_any_port("127.0.0.1");
        ASSERT_GT(port, 0);
        thread = std::thread([this] { server.listen_after_bind(); });
        // A stop() before the loop runs would be lost and leave join() waiting.
        for (int i = 0; i < 10000 && !server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(server.is_running());
    }
    void TearDown() override {
        // listen_after_bind() returns once the server is stopped, so stop() has to come before
        // join().
        server.stop();
        if (thread.joinable()) thread.join();
    }
    std::string url(const char* path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
    // Frames until `done` holds; false when the server never answers.
    bool tick_until(const std::function<bool()>& done) {
        // The limit is far longer than a loopback answer needs; it turns a lost reply into a
        // failed assertion instead of a hang. Since tick() runs before the check, done() is judged
        // after at least one frame.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < limit) {
            tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    Fields fields_received() {
        std::lock_guard lock(mutex);
        return received;
    }
};

TEST_F(OnlineTest, SendPostsTheFormInOrderBehindALoadingWindow) {
    // The '&', the spaces and the accented letters need escaping wherever this text is sent in a
    // form; a bare '&' would split the field in parse_form.
    tp.prefs().set_string("lang_name", "Tiếng Việt & co");
    tp.device().id = "secret-device";
    hub.model_app = ModelApp::Develope;
    const Web_Form frm = hub.frm_act("buy coins");
    std::vector<std::string> done, fail;
    Tavrik_Window_Loading* l = hub.send(
        url("/form"), frm, [&](const std::string& s) { done.push_back(s); },
        [&](const std::string& s) { fail.push_back(s); });
    ASSERT_NE(l, nullptr);
    // The Ref reads as false once the window is gone, which the raw pointer could not tell after
    // the request has finished.
    engine::Ref<engine::Object> win(&l->object());
    EXPECT_EQ(top(), win.get());
    // Waiting for either callback makes a failed request end the wait at once instead of using up
    // the whole time limit.
    ASSERT_TRUE(tick_until([&] { return !done.empty() || !fail.empty(); }));

    EXPECT_EQ(done, (std::vector<std::string>{"ok:buy coins"}));
    EXPECT_TRUE(fail.empty());
    EXPECT_FALSE(win);
    EXPECT_TRUE(hub.list_Window.empty());
    EXPECT_EQ(fields_received(), frm.fields());
    EXPECT_EQ(content_type, "application/x-www-form-urlencoded");
    EXPECT_EQ(hub.list_log.back(), "Send Request..buy coins url:" + url("/form"));
    EXPECT_TRUE(tp.console().contains("Server response:ok:buy coins"));
    for (const auto& line : hub.list_log) EXPECT_EQ(line.find("secret-device"), std::string::npos);
}

TEST_F(OnlineTest, FailedSendReportsTheErrorAndInDeveloperModeShowsIt) {
    for (ModelApp mode : {ModelApp::Publish, ModelApp::Develope}) {
        SCOPED_TRACE(static_cast<int>(mode));
        hub.model_app = mode;
        // Clears whatever is open, so the window count below covers just what this round's request
        // brings up.
        hub.close_all_window();
        std::vector<std::string> done, fail;
        hub.send(
            url("/broken"), hub.frm_act("x"), [&](const std::string& s) { done.push_back(s); },
            [&](const std::string& s) { fail.push_back(s); });
        ASSERT_TRUE(tick_until([&] { return !done.empty() || !fail.empty(); }));
        EXPECT_TRUE(done.empty());
        ASSERT_EQ(fail.size(), 1u);
        EXPECT_NE(fail[0].find("500"), std::string::npos) << fail[0];
        if (mode == ModelApp::Develope) {
            ASSERT_EQ(windows().size(), 1u);
            auto* msg = top()->get_component<Tavrik_Window_Msg>();
            ASSERT_NE(msg, nullptr);
            EXPECT_EQ(msg->msg_title->text, "Error");
            EXPECT_EQ(msg->msg_txt->text, fail[0]);
            EXPECT_EQ(msg->icon_msg_img->sprite, msg->icon_msg_error);
        } else {
            EXPECT_TRUE(hub.list_Window.empty());
        }
    }
}

TEST_F(OnlineTest, HiddenSendCallsBackWithoutAnyWindow) {
    std::vector<std::string> done;
    hub.model_app = ModelApp::Develope;
    hub.send_hide(
        url("/form"), hub.frm_act("ping"), [&](const std::string& s) { done.push_back(s); },
        nullptr);
    // No frame has run since the call, so this looks at the hub before the answer can have been
    // handled; a loading window would still be listed here.
    EXPECT_TRUE(hub.list_Window.empty());
    ASSERT_TRUE(tick_until([&] { return !done.empty(); }));
    EXPECT_EQ(done, (std::vector<std::string>{"ok:ping"}));
    EXPECT_TRUE(tp.console().contains("Send hide server response:ok:ping"));
}

TEST_F(OnlineTest, FailedHiddenSendWithoutErrorCallbackLeavesNoTrace) {
    const Web_Form frm = hub.frm_act("quiet");
    // Two kinds of failure: a server that answers with status 500, and a port where no server is
    // expected to answer at all.
    for (const std::string& target : {url("/broken"), std::string("http://127.0.0.1:1/none")}) {
        SCOPED_TRACE(target);
        hub.send_hide(target, frm, nullptr, nullptr);
        // With both callbacks null nothing signals the end, so the wait watches the hub's count of
        // running tasks fall to zero.
        ASSERT_TRUE(tick_until([&] { return hub.running_tasks() == 0; }));
        EXPECT_TRUE(hub.list_Window.empty());
        EXPECT_TRUE(hub.list_log.empty());
        EXPECT_TRUE(tp.console().lines.empty());
    }
}

TEST_F(OnlineTest, FinishedSendClosesItsOwnLoadingWindowNotALaterOne) {
    std::vector<std::string> done;
    engine::Ref<Tavrik_Window_Loading> own(hub.send(
        url("/form"), hub.frm_act("x"), [&](const std::string& s) { done.push_back(s); }, nullptr));
    // Opened before the first tick, so the reply arrives while this newer window is the latest
    // one. Closing the latest instead of the request's own would leave own alive and later gone.
    engine::Ref<Tavrik_Window_Loading> later(hub.show_loading());
    ASSERT_TRUE(tick_until([&] { return !done.empty(); }));
    EXPECT_FALSE(own);
    EXPECT_TRUE(later);
}

TEST_F(OnlineTest, CancelledSendCallsNeitherCallback) {
    int calls = 0;
    Tavrik_Window_Loading* l = hub.send(
        url("/form"), hub.frm_act("x"), [&](const std::string&) { ++calls; },
        [&](const std::string&) { ++calls; });
    // Closing the loading window is the cancel. It happens before any frame runs, and the 30 ticks
    // then give a stray callback the chance to show itself.
    l->close();
    for (int i = 0; i < 30; ++i) tick();
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(tp.http().in_flight(), 0u);
}

TEST_F(OnlineTest, Mp3DownloadShowsProgressAndHandsOverTheFinishedRequest) {
    std::string bytes;
    std::vector<std::string> fail;
    Tavrik_Window_Loading* l = hub.get_mp3(
        url("/song.mp3"), [&](const engine::HttpExchangePtr& req) { bytes = req->bytes(); },
        [&](const std::string& e) { fail.push_back(e); });
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(hub.get_loading_cur(), l);
    EXPECT_TRUE(l->slider_loading->object().active_self());
    EXPECT_TRUE(l->obj_btn_close_session->active_self());
    // Either outcome ends the wait. The bytes are copied inside the callback, so the test does not
    // need the request afterwards.
    ASSERT_TRUE(tick_until([&] { return !bytes.empty() || !fail.empty(); }));
    EXPECT_EQ(bytes, song_bytes());
    EXPECT_TRUE(fail.empty());
    EXPECT_TRUE(hub.list_Window.empty());
}

TEST_F(OnlineTest, FailedMp3DownloadCallsTheFailureWithTheError) {
    bool success = false;
    std::vector<std::string> fail;
    // No handler is registered for this path, so the server answers 404 by itself and the error
    // text has to carry that number.
    hub.get_mp3(
        url("/missing.mp3"), [&](const engine::HttpExchangePtr&) { success = true; },
        [&](const std::string& e) { fail.push_back(e); });
    ASSERT_TRUE(tick_until([&] { return success || !fail.empty(); }));
    EXPECT_FALSE(success);
    ASSERT_EQ(fail.size(), 1u);
    EXPECT_NE(fail[0].find("404"), std::string::npos) << fail[0];
    EXPECT_TRUE(hub.list_Window.empty());
}

}  // namespace
}  // namespace tavrik_test
