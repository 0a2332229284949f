#pragma once
// The framework's window templates and shared icons. Every window is
// stretched over "Canvas" and centres a panel of bounded width, so it reads
// the same in portrait (720 x 1280) and landscape (1280 x 720).
#include "Tavrik.hpp"
#include "engine/engine.hpp"

namespace app {

struct Msg_icons {
    engine::SpritePtr alert, error, success, question;
};
Msg_icons make_msg_icons();

// One dialog button: a button with a text label.
engine::Template item_btn_msg_template();
// Title, icon, text and a row of buttons.
engine::Template window_msg_template(Msg_icons icons);
// Spinner, progress bar (hidden) and cancel button (hidden until a task is attached).
engine::Template window_loading_template();
// Icon, title, tip, a text field or a slider, close and done buttons.
engine::Template window_input_template();
// One icon of the exit window's other-apps strip.
engine::Template item_app_other_exit_template();
// The question, the other-apps panel (hidden) and close and exit buttons.
engine::Template window_exit_template();
// The labelled button of button panels and create_button.
engine::Template tavrik_btn_template(float width = 256);

// Sets the hub's window templates and shared icons.
void wire_tavrik_windows(Tavrik& hub);

}  // namespace app
