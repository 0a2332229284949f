#include "Tavrik_Window_Rate.hpp"

#include <charconv>
#include <utility>

#include "Tavrik_Window_Loading.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang_show.hpp"
#include "engine/platform.hpp"

namespace {

constexpr const char* kCollectionApp = "app";
constexpr const char* kFieldRates = "rates";

const std::string& text_in(const engine::Json& obj, const char* key) {
    static const std::string none;
    if (!obj.is_object()) return none;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get_ref<const std::string&>() : none;
}

const engine::Json* map_in(const engine::Json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    const auto it = obj.find(key);
    return it != obj.end() && it->is_object() ? &*it : nullptr;
}

}  // namespace

engine::Json Tavrik_Rate_data::to_IDictionary() const {
    engine::Json entry = engine::Json::object();
    entry["user"] = user.to_IDictionary();
    entry["star"] = star;
    entry["comment"] = comment;
    entry["date"] = date;
    return entry;
}

std::string rate_query(std::string_view app_id) {
    StructuredQuery q(kCollectionApp);
    q.Add_where("name_en", Query_OP::EQUAL, app_id);
    q.Add_select(kFieldRates);
    q.limit = 1;
    return q.ToJson();
}

std::string rate_store_link(const Tavrik& hub) {
    switch (hub.type_rate) {
        case TypeRate::Market_Android:
            return "market://details?id=" + hub.s_package_id;
        case TypeRate::Ms_Windows_Store:
            return "ms-windows-store://review/?ProductId=" + hub.WindowUWP_ProductId;
        case TypeRate::Amazon_app_store:
            return "amzn://apps/android?p=" + hub.s_package_id;
        case TypeRate::Link_Share_TavrikApp:
            return hub.mainhost + "?p=app&id=" + hub.Dezezozaviv_AppId;
    }
    return {};
}

// The same page as the rating window's own, for any app of the maker.
std::string web_store_link(const Tavrik& hub, std::string_view app_id) {
    if (hub.mainhost.empty() || app_id.empty()) return {};
    return hub.mainhost + "?p=app&id=" + engine::url_encode(app_id);
}

void Tavrik_Window_Rate::load(Tavrik& hub) {
    tavrik = &hub;
    btn_sel_rate(-1);
    if (panel_rate_rating) panel_rate_rating->set_active(true);
    if (panel_rate_feedback) panel_rate_feedback->set_active(false);
    const bool signed_in = hub.user && !hub.user->s_id_user_login.empty();
    if (button_rate_feeedback) {
        button_rate_feeedback->set_active(!hub.Dezezozaviv_AppId.empty() && signed_in);
    }
    if (hub.auto_open_rate_store) act_rate();
    refresh_console();
    if (auto* texts = get_component<Tavrik_lang_show>()) texts->load_lang_emp();
    if (UI) UI->set_theme(hub.color_highlight);
}

void Tavrik_Window_Rate::act_rate() {
    if (tavrik) tavrik->open_link(rate_store_link(*tavrik));
}

void Tavrik_Window_Rate::btn_show_rate_feedback() {
    if (inp_review_feedback) inp_review_feedback->set_text("");
    load_rate_earlier();
    if (panel_rate_rating) panel_rate_rating->set_active(false);
    if (panel_rate_feedback) panel_rate_feedback->set_active(true);
    refresh_console();
}

void Tavrik_Window_Rate::btn_close_rate_feedback() {
    if (panel_rate_rating) panel_rate_rating->set_active(true);
    if (panel_rate_feedback) panel_rate_feedback->set_active(false);
    refresh_console();
}

void Tavrik_Window_Rate::btn_sel_rate(std::int32_t index_star) {
    index_star_feedback = index_star < 0 ? 0 : index_star;
    const engine::Color lit =
        tavrik ? engine::to_color(tavrik->color_highlight) : engine::Color::white();
    for (std::size_t i = 0; i < img_star_feedback.size(); ++i) {
        if (!img_star_feedback[i]) continue;
        img_star_feedback[i]->color =
            static_cast<std::int64_t>(i) <= index_star ? lit : engine::Color::white();
    }
}

void Tavrik_Window_Rate::close() {
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}

void Tavrik_Window_Rate::set_enable_gamepad_console(bool is_user_console) {
    // The console navigation keeps no switch of its own yet.
    (void)is_user_console;
}

void Tavrik_Window_Rate::refresh_console() {
    if (!tavrik || tavrik->type_control == TypeControl::None || !tavrik->game || !UI) return;
    tavrik->game->set_list_button_gamepad_console(UI->get_list_btn(), 100);
}

// ---- The earlier rating ----

void Tavrik_Window_Rate::load_rate_earlier() {
    if (!tavrik || !tavrik->server) return;
    open_own_loading(*tavrik, loading_rate_);
    const engine::Ref<Tavrik_Window_Rate> self(this);
    tavrik->server->Get_doc(
        rate_query(tavrik->Dezezozaviv_AppId),
        [self](const std::string& s_data) {
            if (self) self->Act_load_rate_done(s_data);
        },
        [self](const std::string& s_error) {
            if (self) self->Act_load_rate_fail(s_error);
        });
}

void Tavrik_Window_Rate::Act_load_rate_done(const std::string& s_data) {
    if (!tavrik) return;
    close_own_loading(loading_rate_);
    const Fire_Collection answer(s_data);
    if (answer.is_null || answer.fire_document.empty()) return;
    index_rate_edit = -1;
    const engine::Json record = answer.fire_document[0].Get_IDictionary();
    const auto rates = record.find(kFieldRates);
    if (rates == record.end() || !rates->is_array()) return;
    const std::string me = tavrik->user ? tavrik->user->s_id_user_login : std::string();
    for (std::size_t i = 0; i < rates->size(); ++i) {
        const engine::Json& entry = (*rates)[i];
        const engine::Json* user = map_in(entry, "user");
        if (!user || text_in(*user, "id") != me) continue;
        index_rate_edit = static_cast<std::int32_t>(i);
        if (entry.contains("comment") && inp_review_feedback) {
            inp_review_feedback->set_text(text_in(entry, "comment"));
        }
        const std::string& star = text_in(entry, "star");
        std::int32_t count = 0;
        const char* end = star.data() + star.size();
        const auto [at, ec] = std::from_chars(star.data(), end, count);
        if (!star.empty() && ec == std::errc() && at == end) btn_sel_rate(count - 1);
        return;
    }
}

void Tavrik_Window_Rate::Act_load_rate_fail(const std::string& s_error) {
    if (!tavrik) return;
    close_own_loading(loading_rate_);
    tavrik->show_msg(s_error);
}

// ---- Sending ----

void Tavrik_Window_Rate::btn_submit_rate_feedback() {
    if (!tavrik || !tavrik->server) return;
    open_own_loading(*tavrik, loading_rate_);
    const engine::Ref<Tavrik_Window_Rate> self(this);
    Field_Update job;
    job.query = rate_query(tavrik->Dezezozaviv_AppId);
    job.collectionId = kCollectionApp;
    job.fallback_id = tavrik->Dezezozaviv_AppId;
    job.fieldID = kFieldRates;
    job.retries = kRateWriteRetries;
    job.change = [self](const Fire_Document&, engine::Json& record) {
        return self && self->put_rate_entry(record);
    };
    job.act_end = [self](Field_Update_Result result, const std::string&) {
        if (self) self->Act_submit_end(result);
    };
    tavrik->server->Update_Field_Latest(std::move(job));
}

bool Tavrik_Window_Rate::put_rate_entry(engine::Json& record) {
    Tavrik_User* user = tavrik && tavrik->user ? tavrik->user.get() : nullptr;
    if (!user || user->s_id_user_login.empty()) return false;
    engine::Json list = engine::Json::array();
    if (auto rates = record.find(kFieldRates); rates != record.end()) {
        // Written back, anything but a list would lose what is stored.
        if (!rates->is_array()) {
            tavrik->log("Rating: the stored ratings are damaged and stay as they are");
            return false;
        }
        list = std::move(*rates);
    }
    engine::Device* device = platform().device;
    const Tavrik_Rate_data data{
        {user->get_id_user_login(), user->get_data_user_login("name"),
         user->get_data_user_login("avatar"), user->get_lang_user_login()},
        std::to_string(index_star_feedback + 1),
        inp_review_feedback ? inp_review_feedback->text() : std::string(),
        user_date_text(device ? device->local_time() : engine::LocalTime{})};
    // The earlier entry is replaced where it is now: another player's entry
    // that took its position meanwhile is never overwritten.
    std::size_t at = list.size();
    if (index_rate_edit >= 0) {
        auto mine = [&](std::size_t i) {
            const engine::Json* u = map_in(list[i], "user");
            return u && text_in(*u, "id") == data.user.id;
        };
        const auto edit = static_cast<std::size_t>(index_rate_edit);
        if (edit < list.size() && mine(edit)) {
            at = edit;
        } else {
            for (std::size_t i = 0; i < list.size() && at == list.size(); ++i) {
                if (mine(i)) at = i;
            }
        }
    }
    if (at < list.size()) {
        list[at] = data.to_IDictionary();
    } else {
        list.push_back(data.to_IDictionary());
    }
    record[kFieldRates] = std::move(list);
    return true;
}

void Tavrik_Window_Rate::Act_submit_end(Field_Update_Result result) {
    if (!tavrik) return;
    close_own_loading(loading_rate_);
    if (result != Field_Update_Result::Written) return;
    tavrik->show_msg(tavrik->get_lang_text("send_feedback", "Send Feedback"),
                     tavrik->get_lang_text("rate_thanks",
                                           "Send your comments to the successful developer. "
                                           "Thanks for your feedback!"),
                     Msg_Icon::Success);
}
