#include "Tavrik.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Button_Item.hpp"
#include "Tavrik_Gamepad.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_Theme.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Input.hpp"
#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_Rate.hpp"
#include "Tavrik_Window_Share.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_camera.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_lang_show.hpp"
#include "Tavrik_list_app.hpp"
#include "Tavrik_lost_internet.hpp"
#include "Tavrik_request.hpp"
#include "Tavrik_tool.hpp"

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// A reward handler the hub subscribed, told apart from the others' by its type.
struct Hub_reward {
    const Tavrik* hub;
    On_event_change act;
    void operator()() const {
        if (act) act();
    }
};

}  // namespace

std::string_view os_name(OS os) {
    switch (os) {
        case OS::Android:
            return "Android";
        case OS::Window:
            return "Window";
        case OS::Ios:
            return "Ios";
        case OS::Web:
            return "Web";
    }
    return "";
}

std::string_view store_name(Store store) {
    switch (store) {
        case Store::Google_Play:
            return "Google_Play";
        case Store::Samsung_Galaxy_Store:
            return "Samsung_Galaxy_Store";
        case Store::Microsoft_Store:
            return "Microsoft_Store";
        case Store::Amazon_app_store:
            return "Amazon_app_store";
        case Store::Tavrik_store:
            return "Tavrik_store";
        case Store::Huawei_store:
            return "Huawei_store";
        case Store::Itch:
            return "Itch";
        case Store::Uptodown:
            return "Uptodown";
    }
    return "";
}

std::string float_text(float value) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

std::string Web_Form::get(std::string_view name) const {
    for (const auto& [k, v] : fields_) {
        if (k == name) return v;
    }
    return {};
}

Tavrik* find_tavrik(const engine::Scene& scene) {
    engine::Object* obj = scene.find("Tavrik");
    return obj ? obj->get_component<Tavrik>() : nullptr;
}

Tavrik::Tavrik() = default;
Tavrik::~Tavrik() = default;

// ---- Start-up ----

void Tavrik::Load_Tavrik() {
    list_log.clear();
    s_store = lower(store_name(store_public));
    s_os = lower(os_name(os_app));

    Tavrik_game* services = object().get_component<Tavrik_game>();
    if (!services) services = game.get();
    if (services) services->Load_tavrik_game();

    const engine::Device* device = platform().device;
    tool = std::make_unique<Tavrik_tool>(device ? device->data_path() : std::filesystem::path(),
                                         &platform());
    if (lang) lang->On_load(*this);
    if (user) user->On_load(*this);
    if (camera_pro) camera_pro->On_load();
    if (ads) ads->load(*this);
    if (theme) theme->on_load(*this);

    if (ads) {
        // A second start-up (erase all data) replaces the hub's handlers
        // instead of adding them again: a reward is granted once.
        std::erase_if(ads->onRewardedSuccess, [this](const On_event_change& fn) {
            const auto* h = fn.target<Hub_reward>();
            return h && h->hub == this;
        });
        if (type_app == TypeApp::Game && services) {
            ads->onRewardedSuccess.push_back(
                Hub_reward{this, [g = engine::Ref<Tavrik_game>(services)] {
                               if (g) g->OnRewardedSuccess();
                           }});
        }
        if (theme) {
            ads->onRewardedSuccess.push_back(Hub_reward{this, [t = theme] {
                                                            if (t) t->onRewardedSuccess();
                                                        }});
        }
    }

    tavrik_list_app = std::make_unique<Tavrik_list_app>(*this);
    list_Window.clear();

    const engine::Prefs* prefs = platform().prefs;
    // The main colour the user chose in an earlier run; a damaged value keeps the scene's.
    if (prefs && prefs->has_key(key_color_highlight)) {
        const auto stored = parse_html_color("#" + prefs->get_string(key_color_highlight, ""));
        if (stored && !(*stored == color_highlight)) {
            color_highlight = *stored;
            if (act_change_color) act_change_color(color_highlight);
        }
    }
    is_sound = !prefs || prefs->get_int("is_sound", 0) == 0;
    is_vibrate = !prefs || prefs->get_int("is_vibrate", 0) == 0;

    if (check_lost_internet) check_connect_internet();
    is_ready = true;
    if (list_Window.empty()) hand_screen_buttons_to_console();
}

void Tavrik::Load_Tavrik(On_event_change act_check_exit) {
    Load_Tavrik();
    act_check_exit_app = std::move(act_check_exit);
}

// ---- Shared services ----

void Tavrik::change_main_color(engine::Color32 color_change) {
    set_color(color_change);
    if (engine::Prefs* prefs = platform().prefs)
        prefs->set_string(key_color_highlight, color_hex(color_change));
    for (const auto& w : list_Window) {
        if (!w) continue;
        if (auto* ui = w->get_component<Tavrik_UI>()) ui->set_theme(color_change);
    }
    if (act_change_color) act_change_color(color_change);
}

void Tavrik::console(std::string line) const {
    if (object().scene()) scene().log(std::move(line));
}

void Tavrik::play_sound_click() {
    if (is_sound && sound_click) sound_click->play();
}

void Tavrik::play_vibrate() {
    if (is_vibrate && platform().device) platform().device->vibrate();
}

void Tavrik::change_sound_click(engine::AudioClipPtr Clip_Click) {
    if (sound_click) sound_click->clip = std::move(Clip_Click);
}

void Tavrik::log(std::string s_log) {
    if (developer()) console(s_log);
    list_log.push_back(std::move(s_log));
}

engine::TaskId Tavrik::delay_function(float timer, On_event_change act_func) {
    if (developer() && is_ready) log("Delay function " + float_text(timer) + "s");
    return start_task(act_try_connect(timer, std::move(act_func)));
}

engine::Task Tavrik::act_try_connect(float timer, On_event_change act_func) {
    // A NaN wait would never end.
    co_await engine::wait_seconds(std::isnan(timer) ? 0.0 : timer);
    if (act_func) act_func();
}

std::string Tavrik::get_lang_text(std::string_view s_key, std::string_view s_default) const {
    const engine::Prefs* prefs = platform().prefs;
    return prefs ? prefs->get_string(s_key, s_default) : std::string(s_default);
}

Web_Form Tavrik::frm_act(std::string func) {
    if (developer()) log("Create Form:" + func);
    Web_Form frm;
    const engine::Device* device = platform().device;
    frm.add_field("function", func);
    frm.add_field("lang", get_lang_text("lang", "en"));
    frm.add_field("lang_name", get_lang_text("lang_name", "English"));
    frm.add_field("lang_sys", device ? device->system_language() : std::string());
    frm.add_field("id_device", device ? device->device_id() : std::string());
    frm.add_field("os", s_os);
    frm.add_field("store", s_store);
    return frm;
}

Tavrik_Window_Loading* Tavrik::send(std::string url, Web_Form frm, Act_text done_func,
                                    Act_text fail_func) {
    // The form's function names the request; the field values (the device
    // id among them) stay out of the log.
    if (developer()) log("Send Request.." + frm.get("function") + " url:" + url);
    Tavrik_Window_Loading* win = show_loading();
    engine::Task task =
        post_task(std::move(url), std::move(frm), engine::Ref<Tavrik_Window_Loading>(win),
                  std::move(done_func), std::move(fail_func), false);
    if (win) {
        win->set_session(std::move(task));
    } else {
        start_task(std::move(task));
    }
    return win;
}

void Tavrik::send_hide(std::string url, Web_Form frm, Act_text done_func, Act_text error_func) {
    start_task(post_task(std::move(url), std::move(frm), {}, std::move(done_func),
                         std::move(error_func), true));
}

engine::Task Tavrik::post_task(std::string url, Web_Form frm,
                               engine::Ref<Tavrik_Window_Loading> win, Act_text done_func,
                               Act_text fail_func, bool hidden) {
    engine::Http* http = platform().http;
    if (!http) {
        if (win) win->close();
        if (fail_func) fail_func("No HTTP client");
        co_return;
    }
    engine::HttpRequest rq;
    rq.method = engine::HttpMethod::Post;
    rq.url = std::move(url);
    rq.form = frm.fields();
    // The run's token goes to the run's own document server only.
    if (const Tavrik_Server* own = server.get(); own && !own->access_token.empty() &&
                                                 !own->base_url.empty() &&
                                                 rq.url.starts_with(own->base_url + "/")) {
        rq.headers.emplace_back("Authorization", "Bearer " + own->access_token);
    }
    Pending_request pending(http, http->send(std::move(rq)));
    co_await engine::wait_request(pending.request);
    const engine::HttpExchangePtr req = pending.request;
    // Its own window, not the hub's last one: another may have opened since.
    if (win) win->close();
    if (req->succeeded()) {
        if (developer()) {
            console((hidden ? "Send hide server response:" : "Server response:") + req->text());
        }
        if (done_func) done_func(req->text());
    } else {
        if (!hidden && developer()) show_msg("Error", req->error(), Msg_Icon::Error);
        if (fail_func) fail_func(req->error());
    }
}

Tavrik_Window_Loading* Tavrik::get_mp3(std::string url, Act_request act_success,
                                       Act_text act_fail) {
    Tavrik_Window_Loading* win = show_loading();
    engine::Task task = mp3_task(std::move(url), engine::Ref<Tavrik_Window_Loading>(win),
                                 std::move(act_success), std::move(act_fail));
    if (win) {
        win->set_session(std::move(task));
        win->show_process();
    } else {
        start_task(std::move(task));
    }
    return win;
}

engine::Task Tavrik::mp3_task(std::string url, engine::Ref<Tavrik_Window_Loading> win,
                              Act_request act_success, Act_text act_fail) {
    engine::Http* http = platform().http;
    if (!http) {
        if (win) win->close();
        if (act_fail) act_fail("No HTTP client");
        co_return;
    }
    engine::HttpRequest rq;
    rq.url = std::move(url);
    rq.headers.emplace_back("Accept", "audio/mpeg");
    // A song is far larger than any JSON answer, and slow to come on a phone network.
    rq.max_answer_bytes = engine::kHttpMaxDownloadBytes;
    rq.total_timeout = std::chrono::minutes(15);
    Pending_request pending(http, http->send(std::move(rq)));
    while (!pending.request->done()) {
        if (win && win->slider_loading) {
            win->slider_loading->set_value(pending.request->download_progress());
        }
        co_await engine::next_frame();
    }
    const engine::HttpExchangePtr req = pending.request;
    if (win) win->close();
    if (req->succeeded()) {
        if (act_success) act_success(req);
    } else if (act_fail) {
        act_fail(req->error());
    }
}

Tavrik_tool Tavrik::current_tool() const {
    if (tool) return *tool;
    const engine::Device* device = platform().device;
    return Tavrik_tool(device ? device->data_path() : std::filesystem::path(), &platform());
}

void Tavrik::get_img(std::string url, engine::Image* img) {
    if (url.empty()) return;
    start_task(current_tool().get_img_form_url(std::move(url), img, {}, {}));
}

void Tavrik::get_img(std::string url, Act_image act_done, Act_text act_fail) {
    if (url.empty()) return;
    start_task(current_tool().get_img_form_url(std::move(url), {}, std::move(act_done),
                                               std::move(act_fail)));
}

void Tavrik::get_img_and_save_settings(std::string url, engine::Image* img, std::string s_key,
                                       Act_image act_done, Act_text act_fail) {
    if (url.empty()) return;
    start_task(current_tool().get_img_form_url_and_save_settings(
        std::move(url), img, std::move(s_key), std::move(act_done), std::move(act_fail)));
}

void Tavrik::get_img_and_save_file(std::string url, engine::Image* img, std::string path_save) {
    start_task(
        current_tool().get_img_form_url_and_save_file(std::move(url), img, std::move(path_save)));
}

void Tavrik::get_img(std::string url, Act_image act_download_img) {
    start_task(current_tool().download_img_form_url(std::move(url), std::move(act_download_img)));
}

std::string Tavrik::generateID() {
    engine::Device* device = platform().device;
    return device ? engine::guid_hex(device->new_guid()) : std::string();
}

void Tavrik::CaptureScreenshot() {
    engine::Device* device = platform().device;
    if (!device) return;
    const int n = device->random_range(0, 100);
    device->capture_screenshot(device->data_path() / ("screenshot" + std::to_string(n) + ".png"));
}

Tavrik_Button_Item* Tavrik::create_button(std::string s_text) {
    engine::Object* obj = scene().instantiate(tavrik_btn_prefab);
    if (!obj) return nullptr;
    auto* item = obj->get_component<Tavrik_Button_Item>();
    if (item) item->set_label(std::move(s_text));
    return item;
}

Tavrik_Button_Item* Tavrik::create_button(std::string s_text, engine::Object* tr_father) {
    Tavrik_Button_Item* item = create_button(std::move(s_text));
    if (!item) return nullptr;
    engine::Object& obj = item->object();
    if (tr_father) obj.set_parent(tr_father);
    obj.rect.anchored_position = {0, 0};
    obj.rect.local_z = 0;
    obj.rect.local_scale = {1, 1, 1};
    obj.rect.rotation = 0;
    return item;
}

void Tavrik::clear_contain(engine::Object* area_body) {
    if (!area_body) return;
    const auto children = area_body->children();
    for (const auto& child : children) child->destroy();
}

engine::Color32 Tavrik::get_color_highlight_blur(std::int32_t fade) const {
    auto lift = [fade](std::uint8_t c) {
        const std::int64_t sum = std::min<std::int64_t>(std::int64_t{c} + fade, 255);
        return static_cast<std::uint8_t>(sum & 0xFF);
    };
    return {lift(color_highlight.r), lift(color_highlight.g), lift(color_highlight.b), 255};
}

void Tavrik::stop_all_act() {
    if (developer()) console("Tavrik StopAllCoroutines");
    stop_all_tasks();
}

Tavrik_Box* Tavrik::show_log() {
    Tavrik_Box* box = Create_Box("Log", icon_tavrik_bug);
    if (!box) return nullptr;
    box->set_title("Review the application activity log");
    for (std::size_t i = 0; i < list_log.size(); ++i) {
        Tavrik_Box_Item* item = box->create_item("log_" + std::to_string(i));
        if (!item) continue;
        item->set_icon(icon_tavrik_bug);
        item->set_title("Log " + std::to_string(i));
        item->set_tip(list_log[i]);
    }
    return box;
}

// ---- Forwards ----

bool Tavrik::open_link(const std::string& url) {
    engine::Device* device = platform().device;
    if (device && device->open_url(url)) return true;
    // Control characters would break the log line.
    std::string shown = url.substr(0, 200);
    for (char& c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    }
    log("Link not opened: " + shown);
    return false;
}

void Tavrik::show_rate() {
    play_sound_click();
    engine::Object* win = create_window(window_rate_prefab);
    if (!win) return;
    win->name = "Window Rate";
    if (auto* rate = win->get_component<Tavrik_Window_Rate>()) rate->load(*this);
}

void Tavrik::show_share() {
    play_sound_click();
    open_share_window(mainhost + "?p=app&id=" + Dezezozaviv_AppId, {});
}

void Tavrik::show_share(std::string link_customer, std::string s_share_tip) {
    open_share_window(std::move(link_customer), std::move(s_share_tip));
}

void Tavrik::open_share_window(std::string link, std::string s_share_tip) {
    engine::Object* win = create_window(window_share_prefab);
    if (!win) return;
    win->name = "Window Share";
    auto* share = win->get_component<Tavrik_Window_Share>();
    if (!share) return;
    share->load(*this);
    if (share->inp_link_share) share->inp_link_share->set_text(std::move(link));
    if (share->txt_share_tip && !s_share_tip.empty())
        share->txt_share_tip->text = std::move(s_share_tip);
}

void Tavrik::show_login() {
    if (user) user->show_login();
}

void Tavrik::show_user_register() {
    if (user) user->show_user_register();
}

void Tavrik::show_list_tavrik_app() {
    if (tavrik_list_app) tavrik_list_app->show_list_tavrik_app();
}

void Tavrik::show_list_lang() {
    if (lang) lang->show_list_lang();
}

void Tavrik::show_list_lang(Act_text call_func) {
    if (lang) lang->show_list_lang(std::move(call_func));
}

// ---- Window stack ----

engine::Object* Tavrik::create_window(const engine::Template& obj_prefab) {
    engine::Object* canvas = scene().find("Canvas");
    engine::Object* win = scene().instantiate(obj_prefab, canvas);
    if (!win) return nullptr;
    win->name = "Tavrik Window";
    win->rect.local_z = 0;
    win->rect.local_scale = {1, 1, 1};
    win->rect.rotation = 0;
    win->rect.stretch();
    // Its fixed labels in the current language, whoever opens it.
    if (auto* texts = win->get_component<Tavrik_lang_show>()) {
        if (lang && !texts->List_img_change_icon_lang.empty()) {
            texts->load_lang_emp(lang->get_sp_lang_cur());
        } else {
            texts->load_lang_emp();
        }
    }
    add_window(win);
    // Keys never reach the screen below, even while a window is still empty.
    hand_buttons_to_console(win);
    return win;
}

void Tavrik::add_window(engine::Object* obj_window) {
    if (!obj_window) return;
    if (auto* ui = obj_window->get_component<Tavrik_UI>()) {
        ui->index_window = static_cast<std::int32_t>(list_Window.size());
    }
    list_Window.emplace_back(obj_window);
    // Windows that keep to the top go back over the new one, on the stack
    // and on the screen, in the order they had.
    const auto kept = std::stable_partition(
        list_Window.begin(), list_Window.end(), [](const engine::Ref<engine::Object>& w) {
            const auto* ui = w ? w->get_component<Tavrik_UI>() : nullptr;
            return !ui || !ui->is_keep_on_top;
        });
    for (auto it = kept; it != list_Window.end(); ++it) (*it)->set_as_last_sibling();
}

int Tavrik::index_of_window(const engine::Object* obj_window) const {
    if (!obj_window) return -1;
    for (std::size_t i = 0; i < list_Window.size(); ++i) {
        if (list_Window[i].get() == obj_window) return static_cast<int>(i);
    }
    return -1;
}

void Tavrik::hand_screen_buttons_to_console() {
    if (type_control == TypeControl::None || !game) return;
    game->set_list_button_gamepad_console(list_btn_screen_console, 100);
}

void Tavrik::hand_buttons_to_console(engine::Object* window) {
    if (type_control == TypeControl::None || !game || !window) return;
    // Keys go to the top window, also when one kept on top lies over `window`.
    if (index_of_window(window) >= 0 && list_Window.back()) window = list_Window.back().get();
    auto* ui = window->get_component<Tavrik_UI>();
    if (!ui) return;
    game->set_list_button_gamepad_console(ui->get_list_btn(), 100);
    if (ui->scrollRect) game->set_scrollRect_gamepad_consoles(ui->scrollRect.get());
}

bool Tavrik::close_window(int index_close) {
    if (index_close < 0 || index_close >= static_cast<int>(list_Window.size())) return false;
    engine::Object* win = list_Window[index_close].get();
    if (!win) return false;
    // Off the stack first, so whatever the window does as it goes sees the stack without it.
    list_Window.erase(list_Window.begin() + index_close);
    bool destroyed = false;
    auto* ui = win->get_component<Tavrik_UI>();
    if (ui && ui->is_not_destroy) {
        auto* pad = win->get_component<Tavrik_Gamepad>();
        if (win->name == "Window_Gamepad" && pad) {
            if (pad->panel_gamepad) pad->panel_gamepad->set_active(false);
        } else {
            win->set_active(false);
        }
    } else {
        win->destroy();
        destroyed = true;
    }
    while (!list_Window.empty() && !list_Window.back()) list_Window.pop_back();
    if (list_Window.empty()) {
        hand_screen_buttons_to_console();
        if (act_after_close_all_box) {
            auto act = act_after_close_all_box;
            act();
        }
    } else {
        hand_buttons_to_console(list_Window.back().get());
    }
    return destroyed;
}

void Tavrik::close_all_window() {
    const auto windows = list_Window;
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        const int index = index_of_window(it->get());
        if (index >= 0) close_window(index);
    }
    list_Window.clear();
}

void Tavrik::close() {
    close_all_window();
    if (act_after_close_all_box) {
        auto act = act_after_close_all_box;
        act();
    }
}

void Tavrik::act_Escape() {
    play_sound_click();
    is_next_check_exit = true;
    if (act_check_exit_app) {
        auto act = act_check_exit_app;
        act();
        if (!is_next_check_exit) return;
    }
    // A window that went without the stack leaves an empty entry; the key
    // passes over it to the window below.
    while (!list_Window.empty() && !list_Window.back()) list_Window.pop_back();
    if (!list_Window.empty()) {
        // The exit prompt promises that one more press leaves the app.
        if (list_Window.back()->name == "window_exit") {
            app_exit();
            return;
        }
        close_window(static_cast<int>(list_Window.size()) - 1);
        return;
    }
    if (tavrik_list_app) tavrik_list_app->show_list_app_where_exit();
}

void Tavrik::app_exit() {
    console("Application Exit");
    if (platform().device) platform().device->quit();
}

// ---- Message dialogs ----

Tavrik_Window_Msg* Tavrik::create_msg() {
    engine::Object* win = create_window(window_msg_prefab);
    if (!win) return nullptr;
    win->name = "Window Msg";
    auto* msg = win->get_component<Tavrik_Window_Msg>();
    if (msg) msg->load(*this);
    return msg;
}

Tavrik_Window_Msg* Tavrik::show_msg(std::string s_msg) {
    Tavrik_Window_Msg* msg = create_msg();
    if (!msg) return nullptr;
    msg->set_msg(std::move(s_msg));
    msg->update_btns_gamepad_console();
    return msg;
}

Tavrik_Window_Msg* Tavrik::show_msg(std::string s_title, std::string s_msg) {
    Tavrik_Window_Msg* msg = show_msg(std::move(s_msg));
    if (msg) msg->set_title(std::move(s_title));
    return msg;
}

Tavrik_Window_Msg* Tavrik::show_msg(std::string s_title, std::string s_msg, Msg_Icon icon) {
    Tavrik_Window_Msg* msg = show_msg(std::move(s_title), std::move(s_msg));
    if (msg) msg->set_icon(icon);
    return msg;
}

Tavrik_Window_Msg* Tavrik::show_msg(std::string s_title, std::string s_msg,
                                    On_event_change act_msg_yes, On_event_change act_msg_no) {
    Tavrik_Window_Msg* msg = show_msg(std::move(s_title), std::move(s_msg));
    if (!msg) return nullptr;
    msg->set_icon(Msg_Icon::Question);
    msg->add_btn_msg(get_lang_text("msg_yes", "Yes"), std::move(act_msg_yes));
    // The answer that changes nothing looks quieter than the one that acts.
    engine::Object* no = msg->add_btn_msg(get_lang_text("cancel", "No"), std::move(act_msg_no));
    if (auto* b = no ? no->get_component_in_children<engine::Button>() : nullptr) {
        if (b->target_image) b->target_image->color = engine::to_color(color_neutral);
    }
    msg->update_btns_gamepad_console();
    return msg;
}

// ---- Loading windows ----

Tavrik_Window_Loading* Tavrik::show_loading() {
    engine::Object* win = create_window(window_loading_prefab);
    if (!win) return nullptr;
    win->name = "window_loading";
    auto* l = win->get_component<Tavrik_Window_Loading>();
    loading = l;
    if (!l) return nullptr;
    if (l->slider_loading) l->slider_loading->object().set_active(false);
    auto light = [](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::min<int>(c, 155) + 100);
    };
    if (l->UI) {
        l->UI->set_theme(
            {light(color_highlight.r), light(color_highlight.g), light(color_highlight.b), 255});
    }
    hand_buttons_to_console(win);
    return l;
}

Tavrik_Window_Loading* Tavrik::show_loading(engine::Task session) {
    Tavrik_Window_Loading* l = show_loading();
    if (l) {
        l->set_session(std::move(session));
    } else {
        start_task(std::move(session));
    }
    return l;
}

Tavrik_Window_Loading* Tavrik::show_loading_with_process_bar(engine::Task session) {
    Tavrik_Window_Loading* l = show_loading(std::move(session));
    if (l) l->show_process();
    return l;
}

void Tavrik::hide_loading() {
    if (loading) loading->close();
}

// ---- Input windows ----

Tavrik_Window_Input* Tavrik::show_input(std::string s_title, std::string s_tip, std::string s_txt,
                                        Window_Input_value_Type type_val) {
    engine::Object* win = create_window(window_input_prefab);
    if (!win) return nullptr;
    auto* w = win->get_component<Tavrik_Window_Input>();
    if (!w) return nullptr;
    w->load(*this);
    w->set_icon(icon_tavrik_write);
    w->set_title(std::move(s_title));
    w->set_tip(std::move(s_tip));
    w->set_inp_type(type_val);
    w->set_val(s_txt);
    return w;
}

Tavrik_Window_Input* Tavrik::show_search(Act_text act_done_search, std::string s_search_tip) {
    engine::Object* win = create_window(window_input_prefab);
    if (!win) return nullptr;
    auto* w = win->get_component<Tavrik_Window_Input>();
    if (!w) return nullptr;
    w->load(*this);
    w->set_icon(icon_tavrik_search);
    w->set_title(get_lang_text("search", "Search"));
    w->set_tip(std::move(s_search_tip));
    w->set_act_done(std::move(act_done_search));
    return w;
}

// ---- Connection watch ----

bool Tavrik::is_offline() {
    const engine::Device* device = platform().device;
    const engine::Reachability r =
        device ? device->reachability() : engine::Reachability::NotReachable;
    is_online_internet = r == engine::Reachability::ReachableViaCarrierDataNetwork ||
                         r == engine::Reachability::ReachableViaLocalAreaNetwork;
    return !is_online_internet;
}

void Tavrik::check_connect_internet() {
    const bool offline = is_offline();
    if (offline) {
        if (tavrik_lost_internet) tavrik_lost_internet->tavrik = this;
        Tavrik_Window_Msg* msg = create_msg();
        msg_lost_interne = msg;
        if (msg) {
            msg->set_title(get_lang_text("lost_connect", "Lost Internet connection"));
            msg->set_msg(get_lang_text(
                "lost_connect_msg",
                "Please check your network connection, currently the app cannot access the "
                "Internet"));
            msg->set_icon_customer(icon_lost_internet);
            msg->add_btn_msg(get_lang_text("lost_connect_try", "Try checking again!"),
                             [this] { act_try_connect_internet(); });
        }
        if (tavrik_lost_internet) tavrik_lost_internet->try_connect();
    }
    if (tavrik_lost_internet) tavrik_lost_internet->set_model_by_status_internet(offline);
}

void Tavrik::act_try_connect_internet() {
    if (msg_lost_interne) msg_lost_interne->close();
}

void Tavrik::update(float dt) {
    (void)dt;
    const engine::Input* input = platform().input;
    // A full-screen advertisement takes the back key for itself.
    if (platform().ads && platform().ads->covers_screen()) return;
    if (input && input->back_key_down()) act_Escape();
}
