#pragma once
// The loading window: a spinner, an optional progress bar and a cancel button.
// A task attached to it runs as the window's own and ends with it.
#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

class Tavrik_Window_Loading : public engine::Component {
  public:
    // A wait this long offers the cancel button even without a task: some
    // flows leave their loading window up until the player closes it, and a
    // touch player has no back key.
    static constexpr float kSecondsBeforeCancel = 3;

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

    void update(float dt) override;
    // Closed any other way (the back key, all windows closed): the cancel
    // callback still runs, as it does for a cancel press.
    void on_destroy() override;

  private:
    void show_cancel();

    bool closing_ = false;
    float waited_ = 0;
};

// A part's own loading window, kept in a field of the part: each part closes
// the window it opened and never another's, however their waits overlap.
// Opening closes the part's earlier one first.
void open_own_loading(Tavrik& hub, engine::Ref<Tavrik_Window_Loading>& own);
void close_own_loading(engine::Ref<Tavrik_Window_Loading>& own);
