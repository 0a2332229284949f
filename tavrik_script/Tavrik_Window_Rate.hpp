#pragma once
// The rating window: a store panel that sends the player to the app's page
// in the store the build targets, and a feedback panel where a signed-in
// player gives stars and a comment, kept in the "rates" array of the app's
// own record.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Tavrik.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_UI.hpp"
#include "Tavrik_User.hpp"

// One player's rating.
struct Tavrik_Rate_data {
    Tavrik_Rate_user_data user;
    std::string star;  // the number of stars, counting from 1
    std::string comment;
    std::string date;  // "yyyy-MM-ddTHH:mm:ssZ" of the local time

    // "user" {"id", "name", "avatar", "lang"}, "star", "comment", "date".
    engine::Json to_IDictionary() const;
};

// The query that finds the app's record and returns only its "rates".
std::string rate_query(std::string_view app_id);
// The address of the app's page in the store of the hub's type_rate.
std::string rate_store_link(const Tavrik& hub);
// The page of the app with the record id `app_id` in the maker's web store
// (the hub's mainhost); "" when there is no web store or no id.
std::string web_store_link(const Tavrik& hub, std::string_view app_id);

class Tavrik_Window_Rate : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<engine::Object> panel_rate_rating;
    engine::Ref<engine::Object> panel_rate_feedback;
    engine::Ref<engine::Object> button_rate_feeedback;
    std::vector<engine::Ref<engine::Image>> img_star_feedback;
    engine::Ref<engine::InputField> inp_review_feedback;
    std::int32_t index_star_feedback = 0;
    std::int32_t index_rate_edit = -1;

    // A sending that loses the race against another player's reads again at
    // most this many times.
    static constexpr int kRateWriteRetries = 8;

    void load(Tavrik& hub);
    void app_rate() { act_rate(); }
    void act_rate();
    void btn_show_rate_feedback();
    void btn_close_rate_feedback();
    void btn_sel_rate(std::int32_t index_star);
    void btn_submit_rate_feedback();
    void close();
    void set_enable_gamepad_console(bool is_user_console);

  private:
    void refresh_console();
    void load_rate_earlier();
    void Act_load_rate_done(const std::string& s_data);
    void Act_load_rate_fail(const std::string& s_error);
    // Puts this player's rating into the read record; false writes nothing.
    bool put_rate_entry(engine::Json& record);
    void Act_submit_end(Field_Update_Result result);

    // The loading window of the earlier rating's read or of the sending.
    engine::Ref<Tavrik_Window_Loading> loading_rate_;
};
