// Any text as the seed of a new database: the service opens with it or says why not, and an
// opened service answers reads of what was seeded with JSON.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "docstore/server.hpp"

namespace {

bool answers_json(docstore::Service& service, const std::string& path) {
    docstore::Request request;
    request.method = "GET";
    request.path = "/v1/projects/p/databases/(default)/documents/" + path;
    const docstore::Response response = service.handle(request);
    return !nlohmann::json::parse(response.text(), nullptr, false).is_discarded();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    docstore::Options options;  // in memory
    options.seed_text.assign(reinterpret_cast<const char*>(data), size);
    if (options.seed_text.empty()) return 0;  // an empty text means "no seed"
    std::string error;
    std::unique_ptr<docstore::Service> service = docstore::Service::open(options, error);
    if (!service) {
        if (error.empty()) std::abort();  // a refusal says why
        return 0;
    }
    // Every collection the seed names, and one document of each, read back.
    const auto seed = nlohmann::json::parse(options.seed_text, nullptr, false);
    if (seed.is_object()) {
        int reads = 0;
        for (const auto& [collection, docs] : seed.items()) {
            if (++reads > 16) break;
            if (!answers_json(*service, collection)) std::abort();
            if (docs.is_object() && !docs.empty() &&
                !answers_json(*service, collection + "/" + docs.begin().key())) {
                std::abort();
            }
        }
    }
    return 0;
}
