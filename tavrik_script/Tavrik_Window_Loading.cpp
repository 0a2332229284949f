#include "Tavrik_Window_Loading.hpp"

void Tavrik_Window_Loading::show_process() {
    object().set_active(true);
    if (slider_loading) slider_loading->object().set_active(true);
}

void Tavrik_Window_Loading::set_session(engine::Task session) {
    show_cancel();
    session_loading = start_task(std::move(session));
}

void Tavrik_Window_Loading::show_cancel() {
    // The console's walk takes the button once it shows.
    if (obj_btn_close_session) obj_btn_close_session->set_active(true);
}

void Tavrik_Window_Loading::update(float dt) {
    if (waited_ >= kSecondsBeforeCancel) return;
    waited_ += dt;
    if (waited_ >= kSecondsBeforeCancel) show_cancel();
}

void Tavrik_Window_Loading::close() {
    // The cancel callback may itself hide the loading window.
    if (closing_ || object().destroyed()) return;
    closing_ = true;
    if (act_cancel_session) {
        auto act = act_cancel_session;
        act();
    }
    if (session_loading != 0) {
        stop_task(session_loading);
        session_loading = 0;
    }
    if (UI) {
        UI->close();
    } else {
        object().destroy();
    }
}

void Tavrik_Window_Loading::on_destroy() {
    if (closing_ || scene().destroying()) return;
    closing_ = true;
    if (act_cancel_session) {
        auto act = act_cancel_session;
        act();
    }
}

void open_own_loading(Tavrik& hub, engine::Ref<Tavrik_Window_Loading>& own) {
    close_own_loading(own);
    own = hub.show_loading();
}

void close_own_loading(engine::Ref<Tavrik_Window_Loading>& own) {
    // Taken first: closing may call back into the part.
    engine::Ref<Tavrik_Window_Loading> win = own;
    own.reset();
    if (win) win->close();
}
