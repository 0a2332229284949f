/*
 * Lets the user pick a colour, from a box of random tints or by mixing three channels, and passes
 * it to one stored callback. show_list_color and show_mix_color store that callback first, then
 * get their box from open_box, which closes the one held in box_list, so a single box is tracked
 * at a time. A free tint is delivered on the click, while a tint behind an advertisement waits in
 * color_ads_rewarded until onRewardedSuccess finds is_ads_rewarded set. In the mixer, each slider
 * change rebuilds color_mix from the rows, and the done button delivers it.
 */
#include "Tavrik_Theme.hpp"

#include <charconv>
#include <cstdio>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Btn_Panel.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_Button_Item.hpp"
#include "Tavrik_ads.hpp"

namespace {

// Gives 0 to 15, or -1 for any other character, which parse_html_color takes as the sign to reject
// the whole text.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::uint8_t channel_of(const std::string& s) {
    int v = 0;
    // The whole text must be consumed to count as an integer: "128" gives 128, while "12.5" stops
    // at the point, goes through strtof and is cut to 12.
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) {
        // A slider answers in the float format ("128" or "1e+02" never, but be safe).
        v = static_cast<int>(std::strtof(s.c_str(), nullptr));
    }
    // Clamped before narrowing, since a plain cast would wrap: 300 becomes 255 here, not 44.
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

std::optional<engine::Color32> parse_html_color(std::string_view s) {
    if (s.empty() || s.front() != '#') return std::nullopt;
    s.remove_prefix(1);
    std::array<int, 8> d{};
    if (s.size() != 3 && s.size() != 4 && s.size() != 6 && s.size() != 8) return std::nullopt;
    for (std::size_t i = 0; i < s.size(); ++i) {
        d[i] = hex_digit(s[i]);
        if (d[i] < 0) return std::nullopt;
    }
    // Short forms double their digit, and d * 17 equals d * 16 + d: in "#F80" the 8 becomes 136,
    // the same as "88". Long forms join two digits: "1A" is 1 * 16 + 10 = 26.
    auto byte = [&](std::size_t i) {
        if (s.size() <= 4) return static_cast<std::uint8_t>(d[i] * 17);
        return static_cast<std::uint8_t>(d[2 * i] * 16 + d[2 * i + 1]);
    };
    const bool alpha = s.size() == 4 || s.size() == 8;
    return engine::Color32{byte(0), byte(1), byte(2), alpha ? byte(3) : std::uint8_t{255}};
}

std::string color_hex(engine::Color32 c) {
    // Eight digits and the terminator. The result carries no '#', so callers that show it put one
    // in front.
    char buf[9];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
    return buf;
}

engine::Color32 Tavrik_Theme::get_color_by_string(std::string_view s_color) const {
    std::string text(s_color);
    // The '#' is optional for callers: "FF8800" is parsed as "#FF8800". A text with '#' anywhere
    // but in front is left as it is, fails to parse and ends at the fallback, which is the
    // highlight colour, or white without a hub.
    if (text.find('#') == std::string::npos) {
        std::string with(1, '#');
        with += text;
        text = std::move(with);
    }
    if (auto c = parse_html_color(text)) return *c;
    return tavrik ? tavrik->color_highlight : engine::Color32{255, 255, 255, 255};
}

void Tavrik_Theme::show_list_theme() {
    // The callback holds its own reference to the hub and tests it when a colour arrives, because
    // that can be long after this method has returned.
    engine::Ref<Tavrik> hub = tavrik;
    show_list_color([hub](engine::Color32 c) {
        if (hub) hub->change_main_color(c);
    });
}

Tavrik_Box* Tavrik_Theme::open_box(engine::SpritePtr icon) {
    // The earlier box goes first, and box_list is emptied before the new one is made, so it stays
    // null if there is no hub or the creation fails. Both callers treat a null result as nothing
    // to fill.
    if (auto* open = box_list.get()) open->close();
    box_list.reset();
    Tavrik* hub = tavrik.get();
    if (!hub) return nullptr;
    Tavrik_Box* box = hub->Create_Box("list_color");
    if (!box) return nullptr;
    box->object().name = "Box Color";
    box->set_item_size({50, 50});
    box->set_icon(std::move(icon));
    box->set_title(hub->get_lang_text("setting_color", "Color Select"));
    box_list = box;
    // A colour waiting for a reward is dropped with its box.
    engine::Ref<Tavrik_Theme> self(this);
    box->set_act_before_closing([self] {
        if (self) self->is_ads_rewarded = false;
    });
    return box;
}

Tavrik_Box* Tavrik_Theme::show_list_color(Act_color act_done) {
    // Copied, not moved, because the two header buttons below capture act_done as well and hand it
    // on when they reopen the list or switch to the mixer.
    act_box_list_color_done = act_done;
    Tavrik* hub = tavrik.get();
    if (!hub) return nullptr;
    Tavrik_Box* box = open_box(hub->sp_icon_theme_color);
    if (!box) return nullptr;
    engine::Ref<Tavrik_Theme> self(this);
    if (Tavrik_Box_Btn_Item* again = box->create_btn_menu_header(sp_icon_restore)) {
        again->set_act([self, act_done] {
            // Runs the whole method again, which replaces this box with a new one holding 25 fresh
            // colours for the same callback.
            if (self) self->show_list_color(act_done);
        });
    }
    if (Tavrik_Box_Btn_Item* mixer = box->create_btn_menu_header(hub->sp_icon_picker_color)) {
        mixer->set_act([self, act_done] {
            // The mixer starts from the highlight colour as it is at the click, not as it was when
            // the list was built.
            if (self && self->tavrik) self->show_mix_color(self->tavrik->color_highlight, act_done);
        });
    }
    engine::Device* device = platform().device;
    // Without a device each channel is 128, so the list still opens, with 25 equal greys.
    auto draw = [device] {
        return static_cast<std::uint8_t>(device ? device->random_range(5, 255) : 128);
    };
    for (int i = 1; i <= 25; ++i) {
        // The three initialisers run in order, so the draws go to red, green and blue in turn. As
        // arguments of one function call their order would not be fixed.
        const std::uint8_t r = draw(), g = draw(), b = draw();
        const engine::Color32 c{r, g, b, 255};
        Tavrik_Box_Item* item = box->create_item("item_color_" + std::to_string(i));
        if (!item) continue;
        item->set_icon(hub->sp_icon_theme_color);
        if (item->img_icon) item->img_icon->color = engine::to_color(c);
        item->set_title("Color " + std::to_string(i));
        item->set_tip("R:" + std::to_string(r) + " G:" + std::to_string(g) +
                      " B:" + std::to_string(b));
        // Odd numbers are free and even ones need an advertisement: 1, 3, ... 25 makes 13 free
        // colours and 12 rewarded ones.
        if (i % 2 == 1) {
            item->set_act([self, c] {
                if (self) self->act_select_color_item(c);
            });
        } else {
            // One action serves both the small advertisement button and the row itself, so a click
            // on either asks for the same colour.
            auto watch = [self, c] {
                if (self) self->act_watch_ads_get_color(c);
            };
            if (Tavrik_Box_Btn_Item* ads = item->create_item()) {
                ads->set_color(hub->color_highlight);
                ads->set_icon(hub->icon_tavrik_ads);
                ads->set_act(watch);
            }
            item->set_act(watch);
        }
    }
    box->update_color_table_row();
    return box;
}

// The box is closed and forgotten before the callback runs, so a callback that opens another box
// through this theme does not get it closed here.
void Tavrik_Theme::act_select_color_item(engine::Color32 color_new) {
    if (auto* box = box_list.get()) box->close();
    box_list.reset();
    if (act_box_list_color_done) act_box_list_color_done(color_new);
}

void Tavrik_Theme::act_watch_ads_get_color(engine::Color32 color_new) {
    // Marked before asking: a request that cannot be served ends at once
    // and must find the mark to clear it.
    is_ads_rewarded = true;
    color_ads_rewarded = color_new;
    Tavrik* hub = tavrik.get();
    if (!hub || !hub->ads) {
        is_ads_rewarded = false;
        return;
    }
    engine::Ref<Tavrik_Theme> self(this);
    // The action passed here only takes the mark away. Delivering the colour is left to
    // onRewardedSuccess.
    hub->ads->show_ads_Rewarded(kRequester, [self] {
        if (self) self->is_ads_rewarded = false;
    });
}

// Acts only if a colour is waiting and, where the advertising component can be asked, the reward
// belongs to this requester. The mark is cleared before the callback, so a second call for the
// same reward delivers nothing.
void Tavrik_Theme::onRewardedSuccess() {
    if (!is_ads_rewarded) return;
    if (tavrik && tavrik->ads && !tavrik->ads->is_reward_for(kRequester)) return;
    is_ads_rewarded = false;
    if (act_box_list_color_done) act_box_list_color_done(color_ads_rewarded);
}

void Tavrik_Theme::show_mix_color(engine::Color32 color_show, Act_color act_done) {
    act_box_list_color_done = std::move(act_done);
    // Preset, so that pressing done without moving a slider returns the colour the mixer was
    // opened with.
    color_mix = color_show;
    const std::string hex = color_hex(color_show);
    Tavrik* hub = tavrik.get();
    if (!hub) return;
    Tavrik_Box* box = open_box(hub->sp_icon_picker_color);
    if (!box) return;
    engine::Ref<Tavrik_Theme> self(this);

    Tavrik_Box_Item* preview = box->create_item("preview");
    if (preview) {
        preview->set_icon(hub->sp_icon_theme_color);
        preview->set_title("Preview");
        preview->set_tip("Color preview");
        preview->set_type(Box_Item_Type::box_value_txt);
        std::string shown(1, '#');
        shown += hex;
        preview->set_val(shown);
        // hex has no '#', and get_color_by_string adds it, so the text gets exactly the colour the
        // mixer starts with.
        if (preview->txt_val) preview->txt_val->color = engine::to_color(get_color_by_string(hex));
    }
    item_color_preview = preview;
    struct Channel {
        const char* name;
        const char* tip;
        std::uint8_t value;
        // Points at the member that must remember this row, which lets one loop fill item_color_r,
        // item_color_g and item_color_b.
        engine::Ref<Tavrik_Box_Item>* field;
    };
    const Channel channels[] = {{"R", "Red attribute", color_show.r, &item_color_r},
                                {"G", "Green attribute", color_show.g, &item_color_g},
                                {"B", "Blue attribute", color_show.b, &item_color_b}};
    for (const Channel& ch : channels) {
        Tavrik_Box_Item* row = box->create_item(ch.name);
        *ch.field = row;
        if (!row) continue;
        row->set_icon(hub->sp_icon_picker_color);
        row->set_title(ch.name);
        row->set_tip(ch.tip);
        row->set_type(Box_Item_Type::box_value_slider);
        row->set_fill_color(hub->color_highlight);
        // The range is set ahead of the value and matches a colour byte, so 0 to 255 in whole
        // steps covers each channel fully.
        if (auto* s = row->slider_val.get()) {
            s->whole_numbers = true;
            s->min_value = 0;
            s->max_value = 255;
        }
        row->set_val(std::to_string(ch.value));
        // Attached after the preset, so presetting does not mix.
        if (auto* s = row->slider_val.get()) {
            s->add_listener([self](float v) {
                if (self) self->change_val_color_mix(v);
            });
        }
    }
    if (Tavrik_Box_Btn_Panel* panel = box->create_panel_btn()) {
        struct Btn {
            const char* name;
            std::string label;
            engine::SpritePtr icon;
            On_event_change act;
        };
        const Btn btns[] = {
            {"btn_done", hub->get_lang_text("done", "Done"), hub->icon_tavrik_done,
             [self] {
                 if (self) self->act_done_color_mix();
             }},
            {"btn_cancel", hub->get_lang_text("cancel", "Cancel"), hub->icon_tavrik_cancel, [self] {
                 if (self) self->act_close_box();
             }}};
        for (const Btn& b : btns) {
            Tavrik_Button_Item* btn = panel->create_btn(b.name);
            if (!btn) continue;
            btn->object().rect.rotation = 0;
            btn->set_bk_color(hub->color_highlight);
            btn->set_label_color({255, 255, 255, 255});
            btn->set_label(b.label);
            btn->set_icon(b.icon);
            btn->set_act_click(b.act);
        }
    }
    box->update_color_table_row();
}

// The slider's own value is ignored: the listener is the same for the three rows, so it can't tell
// which one moved, and all of them are read again. A row that could not be created counts as 0,
// and the result is opaque.
void Tavrik_Theme::change_val_color_mix(float f_data) {
    (void)f_data;
    auto channel = [](const engine::Ref<Tavrik_Box_Item>& row) {
        return row ? channel_of(row->get_val()) : std::uint8_t{0};
    };
    color_mix = {channel(item_color_r), channel(item_color_g), channel(item_color_b), 255};
    if (auto* p = item_color_preview.get()) {
        std::string shown(1, '#');
        shown += color_hex(color_mix);
        p->set_val(shown);
        if (p->txt_val) p->txt_val->color = engine::to_color(color_mix);
    }
}

// The callback gets the colour while the mixer is still open, and the box is closed after it
// returns.
void Tavrik_Theme::act_done_color_mix() {
    if (act_box_list_color_done) act_box_list_color_done(color_mix);
    if (auto* box = box_list.get()) box->close();
    box_list.reset();
}

// Dropping the callback first means that nothing can be delivered for this choice once the user
// has cancelled.
void Tavrik_Theme::act_close_box() {
    act_box_list_color_done = nullptr;
    if (auto* box = box_list.get()) box->close();
    box_list.reset();
}
