#pragma once
// Who reads and writes what through the document API. Administrators do
// everything; the game's client token and players' sessions read what is
// public: a user document ("user-<lang>/<id>") in full only by its owner,
// others its name, avatar and the few public fields, its contacts only when
// its "status_share" is "0". A player writes only its own entries of the
// "rank" and "rates" arrays of an "app" record; its account only through the
// accounts calls. No one reads a password field.
#include "accounts.hpp"
#include "docstore/server.hpp"

namespace docstore::detail {

Response handle_as(Service& service, const Caller& caller, const Request& request);

}  // namespace docstore::detail
