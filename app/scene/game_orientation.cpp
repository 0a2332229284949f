// The game screen's portrait and landscape groups and the watch that
// switches them: each orientation has a console of its own behind the
// controls, and a change of the screen size lays the screen out again.
#include "Tavrik_DeviceOrientationChange.hpp"
#include "scene/game_scene.hpp"
#include "scene/game_screen_parts.hpp"
#include "scene/kit/builders.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Scene;
using namespace kit;

// A group holding one console: a rounded backing behind the controls, placed
// by the layout table of its orientation.
Object& add_group(Game_Screen_Wiring& w, Object& screen, const char* name) {
    Scene& s = *w.scene;
    Object& group = add_child(s, screen, name);
    group.rect.stretch();
    Object& console = add_child(s, group, "console");
    add_panel_background(
        console, {32, {0.13f, 0.09f, 0.27f, 0.55f}, false, with_alpha(w.palette.main, 0.35f), 2});
    return group;
}

}  // namespace

Tavrik_DeviceOrientationChange& build_orientation_watch(Game_Screen_Wiring& w, Object& screen) {
    auto& watch = screen.add_component<Tavrik_DeviceOrientationChange>();
    watch.emp_portrait.emplace_back(&add_group(w, screen, "portrait_group"));
    watch.emp_Landscape.emplace_back(&add_group(w, screen, "landscape_group"));
    Scene* s = w.scene;
    watch.OnResolutionChange.add([s] { layout_game_screen(*s); });
    return watch;
}

void screen_size_changed(Scene& scene) {
    Object* screen = scene.find_path("Canvas/game_screen");
    auto* watch = screen ? screen->get_component<Tavrik_DeviceOrientationChange>() : nullptr;
    if (watch && watch->is_watching()) {
        watch->check_for_change();
    } else {
        // Before the scene's first frame the watch has not looked yet; it
        // picks its group when it starts.
        layout_game_screen(scene);
    }
}

}  // namespace app
