/*
 * Creates the two root objects of the framework's scene. One object carries the hub and its
 * services as components; the hub gets a pointer to each service, and the camera, location and
 * server also get a pointer back to the hub. Templates, icons and sounds are set on the components
 * as they are added, and the shared windows are wired last.
 */
#include "scene/tavrik_scene.hpp"

#include "Tavrik_Server.hpp"
#include "Tavrik_Theme.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_ads.hpp"
#include "Tavrik_camera.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_lang.hpp"
#include "Tavrik_location.hpp"
#include "scene/ad_views.hpp"
#include "scene/camera_window.hpp"
#include "scene/gamepad_window.hpp"
#include "scene/rank_templates.hpp"
#include "scene/sounds.hpp"
#include "scene/user_login_window.hpp"
#include "scene/window_templates.hpp"

namespace app {

engine::Object& create_canvas(engine::Scene& scene) {
    engine::Object& canvas = scene.create("Canvas");
    canvas.rect.stretch();
    return canvas;
}

// Builds and connects the components but starts nothing. The returned reference belongs to an
// object created in the given scene.
Tavrik& create_tavrik(engine::Scene& scene) {
    engine::Object& obj = scene.create("Tavrik");
    auto& hub = obj.add_component<Tavrik>();
    auto& services = obj.add_component<Tavrik_game>();
    wire_top_player(services);
    services.icon_list_music_game = engine::make_emoji_sprite("icon_list_music_game", "🎵");
    services.icon_pause_music_game = engine::make_emoji_sprite("icon_pause_music_game", "⏸️");
    services.icon_play_music_game = engine::make_emoji_sprite("icon_play_music_game", "▶️");
    services.icon_waiting_music_game = engine::make_emoji_sprite("icon_waiting_music_game", "⏳");
    // Looped and given no clip yet. It is a source apart from the click's below, so a click does
    // not interrupt a preview.
    auto& preview = obj.add_component<engine::AudioSource>();
    preview.loop = true;
    services.sound_bk_game_test = &preview;
    services.obj_gamepad_prefab = window_gamepad_template();
    hub.game = &services;
    auto& lang = obj.add_component<Tavrik_lang>();
    lang.icon = engine::make_emoji_sprite("icon_lang", "🌐");
    lang.sp_lang_default_en = engine::make_emoji_sprite("sp_lang_default_en", "🇬🇧");
    hub.lang = &lang;
    auto& user = obj.add_component<Tavrik_User>();
    wire_user(user);
    hub.user = &user;
    auto& camera = obj.add_component<Tavrik_camera>();
    // The camera works through the hub, so it needs this pointer before it is used.
    camera.tavrik = &hub;
    camera.window_camera_prefab = window_camera_template();
    camera.prefab_item_list_img = item_list_img_template();
    // The same constant the photo cell's template goes by, so list and cells agree on the size.
    camera.size_item_list_img = kPhotoCell;
    camera.sp_icon_camera = engine::make_emoji_sprite("sp_icon_camera", "📷");
    hub.camera_pro = &camera;
    auto& location = obj.add_component<Tavrik_location>();
    location.tavrik = &hub;
    hub.location = &location;
    auto& ads = obj.add_component<Tavrik_ads>();
    ads.window_ads_prefab = window_ads_template();
    hub.ads = &ads;
    auto& theme = obj.add_component<Tavrik_Theme>();
    theme.sp_icon_restore = engine::make_emoji_sprite("sp_icon_restore", "🔄");
    hub.theme = &theme;
    auto& server = obj.add_component<Tavrik_Server>();
    server.tavrik = &hub;
    hub.server = &server;
    auto& click = obj.add_component<engine::AudioSource>();
    // The clip is made at this moment from the source then in force, so use_sounds() has to be
    // called before this function to have an effect on the click.
    click.clip = synth_click();
    hub.sound_click = &click;

    hub.os_app = OS::Window;
    hub.store_public = Store::Tavrik_store;
    hub.type_app = TypeApp::Game;
    // The platform's ad network stands for the mobile network.
    hub.type_ads = TypeAds::Admob_Ads;
    hub.id_ads_Interstitial_android = "house-interstitial-slot";
    hub.id_ads_Banner_android = "house-banner-slot";
    hub.id_ads_Rewarded_android = "house-rewarded-slot";
    hub.color_highlight = {214, 51, 132, 255};
    // Has to run before the copy below, which reads the hub's window_photoshop_prefab.
    wire_tavrik_windows(hub);
    // The photo adjust window is the hub's.
    camera.window_photoshop_prefab = hub.window_photoshop_prefab;
    return hub;
}

}  // namespace app
