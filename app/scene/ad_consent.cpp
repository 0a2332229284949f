// The house network's consent form: asked once where consent is required.
#include "scene/ad_views.hpp"
#include "scene/kit/builders.hpp"

namespace app {

using engine::Object;
using engine::Scene;
using namespace kit;

engine::Template ad_consent_form_template() {
    return [](Scene& s) {
        auto root = s.make_object("consent_form");
        root->rect.stretch();
        add_backdrop(s, *root);
        Object& p = add_window_panel(s, *root, kWindowWidth,
                                     {kWindowPad, kWindowPad, kWindowPad, kWindowPad});
        Window_Header h = add_window_header(s, p, "Your privacy");
        h.icon->sprite = engine::make_emoji_sprite("icon_consent", "🔒");
        h.icon->object().set_active(true);
        add_text_block(s, p, "txt_consent", 272,
                       "This app and its advertising partners would like to use data from your "
                       "device to show you advertisements that suit you. You can change your "
                       "choice at any time.");
        Object& row = add_button_row(s, p);
        add_text_button(s, row, "btn_refuse", "Do not consent", kSecondaryButton, 272);
        add_text_button(s, row, "btn_consent", "Consent", kGold, 272).text->color = kInk;
        return root;
    };
}

}  // namespace app
