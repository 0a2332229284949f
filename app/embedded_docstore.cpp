/*
 * Looks up the module's factory by name, calls it with the options and hands the new server to the
 * caller as its owner.
 */
#include "embedded_docstore.hpp"

#include "engine/module.hpp"

namespace app {

std::unique_ptr<Embedded_Docstore> load_embedded_docstore(const docstore::Options& options,
                                                          std::string& error) {
    auto* make = reinterpret_cast<New_Docstore*>(
        engine::module_symbol(engine::load_module(kDocstoreModule, error), kNewDocstore));
    if (!make) {
        // A reason already in `error` is kept.
        if (error.empty()) error = "no document server in " + std::string(kDocstoreModule);
        return nullptr;
    }
    return std::unique_ptr<Embedded_Docstore>(make(options));
}

}  // namespace app
