// The assembly of the game scene: the hub, the game object and its
// components, and the game screen from its parts.
#include "scene/game_scene.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "Game_Ani.hpp"
#include "Slot_Table.hpp"
#include "Tavrik_Server.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_location.hpp"
#include "scene/ad_views.hpp"
#include "scene/game_celebration.hpp"
#include "scene/game_screen_parts.hpp"
#include "scene/kit/builders.hpp"
#include "scene/shop_cards.hpp"
#include "scene/sounds.hpp"
#include "scene/tavrik_scene.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;

engine::SpritePtr symbol_sprite(const GameConfig& config, const std::string& name,
                                const std::string& emoji) {
    if (config.make_picture) {
        const int size =
            static_cast<int>(std::lround(kSymbolSize * std::max(1.0f, config.picture_scale)));
        if (auto sp = config.make_picture(name, emoji, size)) return sp;
    }
    return engine::make_emoji_sprite(name, emoji);
}

Tavrik& assemble_hub(Scene& scene, const GameConfig& config) {
    Tavrik& hub = create_tavrik(scene);
    hub.os_app = OS::Window;
    hub.store_public = Store::Tavrik_store;
    hub.type_app = TypeApp::Game;
    hub.Dezezozaviv_AppId = kAppRecordId;
    hub.color_highlight = config.color_highlight;
    hub.setting_lang = Setting_Option::Show;
    hub.setting_login = Setting_Option::Show;
    hub.setting_theme = Setting_Option::Show;
    hub.setting_rank = Setting_Option::Show;
    hub.setting_soundtrack = Setting_Option::Show;
    hub.mainhost = config.mainhost;
    hub.s_package_id = config.package_id;
    hub.type_control = config.type_control;
    // The desktop build is sold in the maker's web store; the rating window
    // opens its page only when the player asks.
    hub.type_rate = TypeRate::Link_Share_TavrikApp;
    hub.auto_open_rate_store = false;
    hub.key_api_rest_firestore = config.api_key;
    // The network is watched from start-up; the lost-connection chip is
    // wired in once the screen exists.
    hub.check_lost_internet = true;
    if (Tavrik_Server* server = hub.server.get()) server->projectId = config.project_id;
    use_document_service(hub, config.docstore_url);
    if (Tavrik_location* location = hub.location.get()) {
        location->url_map = config.map_url;
        location->url_geocoding = config.geocoding_url;
        location->key_api = config.maps_key;
    }
    return hub;
}

void add_sounds(Object& game, Games& games) {
    const engine::AudioClipPtr clips[6] = {synth_spin(),    synth_reel_stop(), synth_line_win(),
                                           synth_refusal(), synth_coins(),     synth_background()};
    for (std::size_t i = 0; i < games.sound.size(); ++i) {
        auto& src = game.add_component<engine::AudioSource>();
        src.clip = clips[i];
        if (i == Games::sound_music) {
            src.loop = true;
            src.volume = 0.45f;
        }
        games.sound[i] = &src;
    }
}

// Every theme's pictures and names, in the order of the symbol table.
struct Theme_Pictures {
    std::array<Slot_Sprite_List, 3> pictures;
    std::array<std::vector<std::string>, 3> names;
};

// The theme on the reels in the first frame: the stored one, or the first
// when none of them is stored (the board the scene starts with).
std::size_t first_theme(const Scene& scene) {
    const engine::Prefs* prefs = scene.platform().prefs;
    const std::string stored =
        prefs ? prefs->get_string(Shop_Manager::key_theme, "theme_a") : std::string("theme_a");
    const char* const names[3] = {"theme_a", "theme_b", "theme_c"};
    for (std::size_t t = 0; t < 3; ++t) {
        if (stored == names[t]) return t;
    }
    return 0;
}

Theme_Pictures make_theme_pictures(Scene& scene, const GameConfig& config,
                                   const Slot_Table& table) {
    Theme_Pictures out;
    const std::size_t now = first_theme(scene);
    // The themes the first frame does not show get their pictures in the
    // second: until then their lists hold the pictographs the front-end
    // draws from its font, and only the shop shows them.
    struct Job {
        // The very list the shop and the machine read, which they do not change.
        std::shared_ptr<std::vector<engine::SpritePtr>> list;
        std::size_t at = 0;
        std::string name, emoji;
    };
    std::vector<Job> later;
    for (std::size_t t = 0; t < symbol_themes().size(); ++t) {
        const Symbol_Theme& theme = symbol_themes()[t];
        auto list = std::make_shared<std::vector<engine::SpritePtr>>();
        for (std::size_t i = 0; i < table.scores.size(); ++i) {
            const std::size_t k = i % theme.emoji.size();
            const std::string name = std::string(theme.id) + "_" + theme.names[k];
            if (t == now || !config.make_picture) {
                list->push_back(symbol_sprite(config, name, theme.emoji[k]));
            } else {
                list->push_back(engine::make_emoji_sprite(name, theme.emoji[k]));
                later.push_back({list, i, name, theme.emoji[k]});
            }
            out.names[t].emplace_back(theme.names[k]);
        }
        out.pictures[t] = std::move(list);
    }
    if (!later.empty()) {
        kit::in_second_frame(kit::picture_cache(scene), [config, later = std::move(later)] {
            for (const Job& j : later) {
                if (j.list && j.at < j.list->size())
                    (*j.list)[j.at] = symbol_sprite(config, j.name, j.emoji);
            }
        });
    }
    return out;
}

void stock_shop(Shop_Manager& shop, const Theme_Pictures& themes) {
    shop.list_sp_themea = themes.pictures[0];
    shop.list_sp_themeb = themes.pictures[1];
    shop.list_sp_themec = themes.pictures[2];
    shop.list_name_themea = themes.names[0];
    shop.list_name_themeb = themes.names[1];
    shop.list_name_themec = themes.names[2];
    shop.sp_icon_shop = engine::make_emoji_sprite("sp_icon_shop", "🛒");
    shop.sp_icon_coin_shop = engine::make_emoji_sprite("sp_icon_coin_shop", "🪙");
    shop.sp_icon_theme_shop = engine::make_emoji_sprite("sp_icon_theme_shop", "🎨");
    shop.sp_icon_ads = engine::make_emoji_sprite("sp_icon_ads", "📺");
    shop.item_shop_prefab = shop_card_template();
    for (const Shop_Item_Entry& it : shop_items()) {
        shop.list_icon_item.push_back(
            engine::make_emoji_sprite(std::string("item_") + it.name, it.emoji));
        shop.list_name_item.emplace_back(it.name);
        shop.list_tip_item.emplace_back(it.tip);
        shop.list_buy_item.push_back(it.needs_ad);
        shop.list_type_item.push_back(it.type);
        shop.list_category_item.push_back(it.category);
    }
}

// A flat opaque fill costs the renderer next to nothing; the purple glow at
// the top is a picture of the screen's width, made with the layout.
void build_background(Scene& s, Object& screen) {
    Object& bg = kit::add_child(s, screen, "background");
    bg.rect.stretch();
    kit::add_image(bg, kit::kBackground, 0, true);
    Object& glow = kit::add_child(s, bg, "background_glow");
    glow.rect.anchor_min = {0, 1};
    glow.rect.anchor_max = {1, 1};
    glow.rect.pivot = {0.5f, 1};
    kit::add_image(glow, kit::Color::white());
}

}  // namespace

void use_document_service(Tavrik& hub, const std::string& url) {
    if (Tavrik_Server* server = hub.server.get()) server->base_url = url;
    if (hub.user && !url.empty()) hub.user->url_recovery = url + "/recovery";
}

void use_document_service(Game_Scene& game, const std::string& url) {
    if (game.hub) use_document_service(*game.hub, url);
}

Game_Scene build_game_scene(Scene& scene, const GameConfig& config) {
    const Slot_Table& table = game_slot_table();
    Game_Scene out;
    kit::picture_cache(scene).source = config.kit_pictures;
    if (config.make_picture) {
        kit::picture_cache(scene).emoji = [make = config.make_picture](const std::string& emoji) {
            return make("emoji_seen_" + emoji, emoji, 32);
        };
    }

    // ---- "Tavrik" ----
    Tavrik& hub = assemble_hub(scene, config);
    out.hub = &hub;

    // ---- "Game" ----
    Object& game = scene.create("Game");
    auto& games = game.add_component<Games>();
    auto& machine = game.add_component<Slot_Manager>();
    auto& shop = game.add_component<Shop_Manager>();
    auto& game_ani = game.add_component<Game_Ani>();
    games.tavrik = &hub;
    games.slot_manager = &machine;
    games.game_ani = &game_ani;
    games.sp_reward_rules = engine::make_emoji_sprite("sp_reward_rules", "📜");
    add_sounds(game, games);
    out.games = &games;
    out.machine = &machine;
    out.shop = &shop;
    out.game_ani = &game_ani;

    const Theme_Pictures themes = make_theme_pictures(scene, config, table);
    machine.list_sp_item_slot = themes.pictures[0];
    machine.list_score_item_slot = std::make_shared<std::vector<std::int32_t>>(table.scores);
    machine.list_name_item_slot = themes.names[0];
    machine.effect_prize_prefab = effect_prize_template();
    stock_shop(shop, themes);

    // ---- "Canvas" and the game screen ----
    Object& canvas = create_canvas(scene);
    Object& screen = kit::add_child(scene, canvas, "game_screen");
    screen.rect.stretch();
    out.screen = &screen;
    build_background(scene, screen);

    Game_Screen_Wiring wiring{
        &scene, kit::palette_for(config.color_highlight), &games, &machine, &shop, &game_ani};
    build_orientation_watch(wiring, screen);
    build_top_bar(wiring, screen);
    if (Object* icon = screen.find_child("top_bar/btn_user/icon")) {
        hub.img_btn_login = icon->get_component<engine::Image>();
    }
    build_stats(wiring, screen);
    build_msg_board(wiring, screen);
    Board_Cells board = build_board(wiring, screen, table);
    build_steppers(wiring, screen);
    build_spin_row(wiring, screen);
    build_small_buttons(wiring, screen);
    build_out_of_coins_look(scene, screen, machine);
    Win_Celebration& celebration =
        build_win_celebration(scene, screen, games, machine, wiring.palette.main);
    Coin_Flight& flight = build_coin_flight(scene, screen);
    celebration.flight = &flight;
    machine.area_amount_effect = &build_amount_effect_area(scene, screen, flight);
    hub.tavrik_lost_internet = &build_lost_internet(wiring, screen);
    hub.emp_show_lang = &wire_screen_texts(screen);
    wire_game_relabel(game, hub, machine, shop);
    // With a gamepad: play first, then the settings of a spin, the small
    // buttons and the top bar.
    for (const char* name : {"btn_spin", "btn_spin_auto", "obj_btn_remove_best", "obj_btn_add_best",
                             "obj_btn_remove_line", "obj_btn_add_line", "btn_show_reward_rules",
                             "btn_rank", "btn_rate", "btn_share", "btn_tavrik_app", "btn_user",
                             "btn_shop_coin", "btn_shop", "btn_setting"}) {
        if (Object* btn = screen.find_descendant(name)) hub.list_btn_screen_console.push_back(btn);
    }

    Object& fade = kit::add_child(scene, screen, "intro_fade");
    fade.rect.stretch();
    auto& fade_img = kit::add_image(fade, {0.02f, 0.01f, 0.06f, 0});
    fade.set_active(false);

    screen.add_component<Game_Keys>().games = &games;

    auto& anim = screen.add_component<engine::Animator>();
    game_ani.ani = &anim;
    Object* motion = screen.find_child("board_area/board_motion");
    Object* glow = screen.find_child("board_area/board_motion/frame_glow");
    add_screen_clips(anim, Ref<Object>(motion),
                     Ref<engine::Image>(glow ? glow->get_component<engine::Image>() : nullptr),
                     Ref<engine::Image>(&fade_img), &game_ani, wiring.palette.main);

    // The board the scene starts with, before any theme is loaded: every
    // symbol of the first theme in a fixed pattern.
    const int symbols = static_cast<int>(table.scores.size());
    for (int r = 0; r < table.reels; ++r) {
        if (auto* reel = machine.slots[static_cast<std::size_t>(r)].get()) {
            reel->list_sp_item_slot = machine.list_sp_item_slot;
            reel->list_score_item_slot = machine.list_score_item_slot;
        }
        for (int row = 0; row < table.rows; ++row) {
            const int type = (r * 2 + row * 4 + 1) % symbols;
            board.cells[r][row]->load((*themes.pictures[0])[type], type, table.scores[type]);
        }
    }

    // Above every window: what the advertising network shows. The game
    // screen makes room for its banner.
    create_ad_overlay(scene, [sc = &scene] { layout_game_screen(*sc); });

    // The main colour the player picks repaints the screen at once.
    hub.act_change_color = [sc = &scene, last = wiring.palette.main](engine::Color32 c) mutable {
        const kit::Color now = engine::to_color(c);
        recolour_game_screen(*sc, last, now);
        last = now;
    };

    layout_game_screen(scene);
    return out;
}

}  // namespace app
