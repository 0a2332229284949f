// The game screen's lost-connection panel: a small chip that reads
// "Online" or "Offline". Its two looks are the panel's online and offline
// groups; each switch pops the chip so the player notices it.
#include "Tavrik_lost_internet.hpp"
#include "scene/game_screen_parts.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/clips.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;
using namespace kit;

struct Look {
    const char* name;
    const char* emoji;
    const char* text;
    Color fill, rim, label;
};

constexpr Look kOnline{
    "online", "📶", "Online", kScreenPanel, {0.30f, 0.85f, 0.55f, 0.85f}, {0.62f, 0.96f, 0.74f, 1}};
constexpr Look kOffline{"offline", "📵", "Offline", {0.58f, 0.10f, 0.20f, 0.96f}, kRimGold, kText};

// One look: a rounded chip with an icon and a word, laid out by the tables.
Object& add_look(Scene& s, Object& chip, const Look& look) {
    Object& o = add_child(s, chip, look.name);
    o.rect.stretch();
    add_panel_background(o, {16, look.fill, true, look.rim, 3});
    Object& icon = add_child(s, o, "icon");
    auto& img = add_image(icon, Color::white());
    img.sprite = engine::make_emoji_sprite(std::string("lost_internet_") + look.name, look.emoji);
    img.preserve_aspect = true;
    Object& label = add_child(s, o, "label");
    add_label(label, look.text, {kBodyFont, true, TextAlign::MiddleCenter, look.label});
    return o;
}

}  // namespace

Tavrik_lost_internet& build_lost_internet(Game_Screen_Wiring& w, Object& screen) {
    Scene& s = *w.scene;
    Object& chip = add_child(s, screen, "lost_internet");
    auto& panel = chip.add_component<Tavrik_lost_internet>();
    panel.emp_online.emplace_back(&add_look(s, chip, kOnline));
    panel.emp_offline.emplace_back(&add_look(s, chip, kOffline));
    // Neither look shows before the hub's start-up has checked the network.
    for (auto& o : panel.emp_online) o->set_active(false);
    for (auto& o : panel.emp_offline) o->set_active(false);

    auto& anim = chip.add_component<engine::Animator>();
    Ref<Object> self(&chip);
    anim.add_clip(make_clip("lost_internet_pop", 0.4f, false, [self](Object&, float t) {
        const float k = 1.2f - 0.2f * ease_out_back(t / 0.4f);
        set_scale(self, k, k);
    }));
    Ref<engine::Animator> pop(&anim);
    auto play = [pop] {
        if (pop) pop->play("lost_internet_pop");
    };
    panel.act_when_offline.add(play);
    panel.act_when_online.add(play);
    return panel;
}

}  // namespace app
