#pragma once
// The signed-in user and the account windows. Start-up keeps the hub; the
// session and the windows come later.
#include "Tavrik.hpp"

class Tavrik_User : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    // The settings box's login row, handed over when the box is built.
    engine::Ref<Tavrik_Box_Item> user_login_item_setting;
    engine::SpritePtr icon_user_info;

    void On_load(Tavrik& hub) { tavrik = &hub; }
    void check_and_show_item_login_setting() {}
    void delete_data_user_login() {}
    void show_login() {}
    void show_user_register() {}
};
