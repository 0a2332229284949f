#pragma once
// The maker's other apps and the exit prompt. The exit prompt opens without
// the other-apps strip, which needs the document store.
#include <cstdint>
#include <string>
#include <vector>

#include "Tavrik.hpp"

class Tavrik_Window_Exit;

enum class Tavrik_app_type : std::int32_t { all = 0, app = 1, game = 2 };

class Tavrik_list_app {
  public:
    explicit Tavrik_list_app(Tavrik& tavrik) : tavrik(&tavrik) {}

    Tavrik* tavrik;
    engine::Ref<Tavrik_Box> box_list_app;
    engine::Ref<Tavrik_Window_Exit> window_exit;
    std::vector<engine::Ref<engine::Object>> list_btn_gamepad;
    Tavrik_app_type type = Tavrik_app_type::all;
    std::string s_data_tavrikapp_all;
    std::string s_data_tavrikapp_app;
    std::string s_data_tavrikapp_game;

    void show_list_tavrik_app() {}
    // False until the list can be fetched: the settings box then shows its
    // entry disabled.
    bool can_show_list() const { return false; }
    void show_list_app_where_exit();
};
