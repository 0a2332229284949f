#include "Tavrik_list_app.hpp"

#include "Tavrik_Window_Exit.hpp"

void Tavrik_list_app::show_list_app_where_exit() {
    tavrik->play_sound_click();
    list_btn_gamepad.clear();
    engine::Object* win = tavrik->create_window(tavrik->window_exit_prefab);
    if (!win) return;
    win->name = "window_exit";
    window_exit = win->get_component<Tavrik_Window_Exit>();
    if (!window_exit) return;
    if (window_exit->txt_exit_msg) {
        window_exit->txt_exit_msg->text =
            tavrik->get_lang_text("exit_msg",
                                  "Are you sure you want to exit the application?\n"
                                  "Please press the back button one more time to exit");
    }
    if (window_exit->txt_title_app_other) {
        window_exit->txt_title_app_other->text = tavrik->get_lang_text(
            "exit_app_other", "Perhaps you will enjoy our other applications");
    }
    if (window_exit->panel_list_app_other) window_exit->panel_list_app_other->set_active(false);
    if (window_exit->UI) window_exit->UI->set_theme(tavrik->color_highlight);
}
