#pragma once
// The game scene: the hub object "Tavrik", the game object "Game" (Games,
// Slot_Manager, Shop_Manager, Game_Ani) and the game screen under "Canvas".
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "Games.hpp"
#include "Shop_Manager.hpp"
#include "Slot_Manager.hpp"
#include "Tavrik.hpp"
#include "engine/engine.hpp"
#include "scene/game_content.hpp"
#include "scene/kit/pictures.hpp"

namespace app {

// The app record of this game in the document store's "app" collection.
inline constexpr const char* kAppRecordId = "slot_tavrik";
// The document service's project when none is given.
inline constexpr const char* kDefaultProjectId = "oylyscvghio";

struct GameConfig {
    // Document service for the server client on "Tavrik": scheme and host
    // without a trailing slash ("" when there is none: requests then fail and
    // features use their offline copies), the project id, and the API key
    // ("" for none), which goes on the hub.
    std::string docstore_url;
    std::string project_id = kDefaultProjectId;
    std::string api_key;
    // The web map page and the geocoding service that location addresses are
    // built on, and the geocoding key ("" for none; a secret, never logged).
    std::string map_url = "https://maps.google.com/";
    std::string geocoding_url = "https://maps.googleapis.com";
    std::string maps_key;
    // The maker's web store endpoint; share links are built on it.
    std::string mainhost = "https://store.tavrik.example/";
    // The app's package identifier in the app markets (rating links).
    std::string package_id = "com.tavrik.slot";
    TypeControl type_control = TypeControl::None;
    engine::Color32 color_highlight{214, 51, 132, 255};
    // Turns a pictograph into a picture of `size` pixels; unset, symbols stay
    // emoji sprites that the front-end draws from its font.
    std::function<engine::SpritePtr(const std::string& name, const std::string& emoji, int size)>
        make_picture;
    // Output pixels per logical unit that pictures are made for (at least 1).
    float picture_scale = 1;
    // Where the scene kit's pictures (panels, faces, the cabinet) come from:
    // given the picture's key and how to make it, the picture; unset, each
    // is made. The game keeps them in its data folder between starts.
    kit::Picture_Source kit_pictures;
};

struct Game_Scene {
    Tavrik* hub = nullptr;
    Games* games = nullptr;
    Slot_Manager* machine = nullptr;
    Shop_Manager* shop = nullptr;
    Game_Ani* game_ani = nullptr;
    engine::Object* screen = nullptr;  // "Canvas/game_screen"
};

// Builds the whole scene for the scene's current screen size; the first
// tick starts it.
Game_Scene build_game_scene(engine::Scene& scene, const GameConfig& config);
// The document service the server client and the recovery address use,
// as GameConfig::docstore_url says: set later, before the first tick, for a
// service that started beside the scene's building.
void use_document_service(Tavrik& hub, const std::string& url);
void use_document_service(Game_Scene& game, const std::string& url);

// Lays the game screen out for the scene's screen size (landscape when wider
// than high) and re-measures the pay lines. The orientation watch of the
// screen calls it when the screen size changes.
void layout_game_screen(engine::Scene& scene);

// The front-end set a new screen size: the orientation watch checks at once
// instead of at its next poll (before it runs, the screen is laid out here).
void screen_size_changed(engine::Scene& scene);

}  // namespace app
