#pragma once
// The account part's window template and pictures.
#include "Tavrik_User.hpp"
#include "engine/engine.hpp"

namespace app {

// Mode picture and caption, user name and password fields, the mode,
// recovery, close, register and login buttons.
engine::Template window_user_login_template();
// The login window template and the pictures of the account rows and buttons.
void wire_user(Tavrik_User& user);

}  // namespace app
