#pragma once
// The embedded document server, in a module of its own: cpp-httplib and
// OpenSSL, which it brings, and its database load on a thread beside the
// rest of start-up instead of before it.
#include <memory>
#include <string>

#include "docstore/server.hpp"

namespace app {

class Embedded_Docstore {
  public:
    virtual ~Embedded_Docstore() = default;  // stops
    // Opens the database and starts serving; false, with the reason, on failure.
    virtual bool start(std::string& error) = 0;
    virtual std::string base_url() const = 0;
};

// The module's server for `options`; null with the reason when the module
// cannot be loaded.
std::unique_ptr<Embedded_Docstore> load_embedded_docstore(const docstore::Options& options,
                                                          std::string& error);

inline constexpr const char* kDocstoreModule = "libslot_docstore.so";
inline constexpr const char* kNewDocstore = "slot_docstore_new";
extern "C" {
using New_Docstore = Embedded_Docstore*(const docstore::Options& options);
}

}  // namespace app
