#include "Tavrik_lost_internet.hpp"

namespace {

void set_all(const std::vector<engine::Ref<engine::Object>>& objects, bool active) {
    for (const auto& o : objects) {
        if (o) o->set_active(active);
    }
}

}  // namespace

Tavrik* Tavrik_lost_internet::hub() const {
    if (tavrik) return tavrik.get();
    return object().scene() ? find_tavrik(scene()) : nullptr;
}

void Tavrik_lost_internet::set_model_by_status_internet(bool is_offline) {
    if (is_offline) {
        set_all(emp_offline, true);
        set_all(emp_online, false);
        act_when_offline.invoke();
    } else {
        set_all(emp_offline, false);
        set_all(emp_online, true);
        act_when_online.invoke();
    }
}

void Tavrik_lost_internet::try_connect() {
    // A second start-up (erase all data) starts the polling again: one chain
    // of checks, never two.
    stop_all_tasks();
    start_task(poll_connect());
}

engine::Task Tavrik_lost_internet::poll_connect() {
    co_await engine::wait_seconds(kPollSeconds);
    Tavrik* h = hub();
    // Without a hub nobody can answer; the panel keeps its look.
    if (!h) co_return;
    if (h->is_offline()) {
        try_connect();
        co_return;
    }
    stop_all_tasks();
    set_model_by_status_internet(false);
}

void Tavrik_lost_internet::offline() {
    set_model_by_status_internet(true);
    if (Tavrik* h = hub()) h->set_status_online(false);
}

void Tavrik_lost_internet::online() {
    set_model_by_status_internet(false);
    if (Tavrik* h = hub()) h->set_status_online(true);
}
