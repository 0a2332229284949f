#pragma once
// The loading window: a spinner, an optional progress bar and a cancel button.
// A task attached to it runs as the window's own and ends with it.
#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

class Tavrik_Window_Loading : public engine::Component {
  public:
    engine::Ref<Tavrik_UI> UI;
    engine::Ref<engine::Slider> slider_loading;
    engine::Ref<engine::Object> obj_btn_close_session;
    engine::TaskId session_loading = 0;  // 0: none
    On_event_change act_cancel_session;

    void show_process();
    void set_session(engine::Task session);
    void set_act_cancel_session(On_event_change act) { act_cancel_session = std::move(act); }
    // Cancel press and hide_loading alike: the cancel callback, the task, the window.
    void close();

  private:
    bool closing_ = false;
};
