#pragma once
// The scene's lost-connection panel: an online and an offline look, and the
// polling every 5 seconds that brings the online look back.
#include <vector>

#include "Tavrik.hpp"

using On_Action_where_online = engine::Listeners<>;

class Tavrik_lost_internet : public engine::Component {
  public:
    // Seconds between two reachability checks while offline.
    static constexpr float kPollSeconds = 5;

    engine::Ref<Tavrik> tavrik;
    std::vector<engine::Ref<engine::Object>> emp_online;
    std::vector<engine::Ref<engine::Object>> emp_offline;
    On_Action_where_online act_when_online;
    On_Action_where_online act_when_offline;

    void set_model_by_status_internet(bool is_offline);
    // Starts the polling on the panel; it ends in the check that finds a network.
    void try_connect();
    void offline();
    void online();

  private:
    // `tavrik`, else the scene's hub.
    Tavrik* hub() const;
    engine::Task poll_connect();
};
