#pragma once
// The exit prompt: its question, a strip of the maker's other apps, and the
// exit and close buttons. The app list opens and fills it.
#include "Tavrik.hpp"
#include "Tavrik_UI.hpp"

class Tavrik_Window_Exit : public engine::Component {
  public:
    engine::Ref<engine::Text> txt_exit_msg;
    engine::Ref<engine::Text> txt_title_app_other;
    engine::Ref<engine::Object> area_list_app;
    engine::Ref<engine::Object> panel_list_app_other;
    engine::Template item_app_other_exit_prefab;
    engine::Ref<Tavrik_UI> UI;

    void btn_close();
    void btn_exit_app();
    Tavrik_Button_Item* create_item();
};
