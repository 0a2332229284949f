#pragma once
// A request owned by the task that waits for it.
#include <utility>

#include "engine/http.hpp"

// Drops a request that is still in flight when its task ends early (a
// cancelled loading window, the hub's tasks stopped), so it never completes
// for nobody.
struct Pending_request {
    engine::Http* http = nullptr;
    engine::HttpExchangePtr request;
    Pending_request(engine::Http* h, engine::HttpExchangePtr r) : http(h), request(std::move(r)) {}
    Pending_request(const Pending_request&) = delete;
    Pending_request& operator=(const Pending_request&) = delete;
    ~Pending_request() {
        if (http && request && !request->done()) http->cancel(request);
    }
};
