// The document server's module: docstore::Server behind the app's
// Embedded_Docstore, with cpp-httplib, OpenSSL and the server's code.
#include "embedded_docstore.hpp"

namespace {

class Module_Docstore final : public app::Embedded_Docstore {
  public:
    explicit Module_Docstore(const docstore::Options& options) : server_(options) {}
    bool start(std::string& error) override { return server_.start(error); }
    std::string base_url() const override { return server_.base_url(); }

  private:
    docstore::Server server_;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) app::Embedded_Docstore* slot_docstore_new(
    const docstore::Options& options) {
    return new Module_Docstore(options);
}
