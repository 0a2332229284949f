#pragma once
// The signed-in user and the account windows. Start-up keeps the hub; the
// session and the windows come later.
#include "Tavrik.hpp"

class Tavrik_User : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;

    void On_load(Tavrik& hub) { tavrik = &hub; }
    void show_login() {}
    void show_user_register() {}
};
