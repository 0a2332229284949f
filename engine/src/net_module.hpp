#pragma once
// What the network module and the engine share: the module's client runs
// exchanges the engine made, so that an exchange handed out before the
// module was loaded is the one that completes.
#include <cstddef>

#include "engine/http.hpp"

namespace engine::net {

class Client : public Http {
  public:
    // Starts `exchange`; it completes during a later poll().
    virtual void start(const HttpExchangePtr& exchange) = 0;
};

// The module's file and its entry points.
inline constexpr const char* kModuleFile = "libslot_net.so";
inline constexpr const char* kNewClient = "slot_net_new_client";
inline constexpr const char* kRedirectAllowed = "slot_net_redirect_allowed";
extern "C" {
using New_Client = Client*();
using Redirect_Allowed = bool(const char* from, std::size_t from_size, const char* to,
                              std::size_t to_size);
}

}  // namespace engine::net
