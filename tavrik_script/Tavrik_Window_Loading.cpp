#include "Tavrik_Window_Loading.hpp"

void Tavrik_Window_Loading::show_process() {
    object().set_active(true);
    if (slider_loading) slider_loading->object().set_active(true);
}

void Tavrik_Window_Loading::set_session(engine::Task session) {
    if (obj_btn_close_session) obj_btn_close_session->set_active(true);
    session_loading = start_task(std::move(session));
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
