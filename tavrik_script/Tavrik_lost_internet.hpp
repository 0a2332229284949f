#pragma once
// The scene's lost-connection panel. Its fields exist; switching the look
// and polling come later.
#include <vector>

#include "Tavrik.hpp"

using On_Action_where_online = engine::Listeners<>;

class Tavrik_lost_internet : public engine::Component {
  public:
    engine::Ref<Tavrik> tavrik;
    std::vector<engine::Ref<engine::Object>> emp_online;
    std::vector<engine::Ref<engine::Object>> emp_offline;
    On_Action_where_online act_when_online;
    On_Action_where_online act_when_offline;

    void set_model_by_status_internet(bool is_offline) { (void)is_offline; }
    void try_connect() {}
};
