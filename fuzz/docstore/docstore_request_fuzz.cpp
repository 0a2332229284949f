// Input: first byte picks the method; then lines "path", "query", and the
// rest is the body. A path not starting with "/" is taken under the
// documents root. The service must answer every request with JSON and a
// client error at worst, never crash or fail internally.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "docstore/server.hpp"

namespace {

std::unique_ptr<docstore::Service> service;
int runs = 0;

std::string_view next_line(std::string_view& rest) {
    auto nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A fresh in-memory store now and then keeps memory bounded while letting
    // writes and reads of one run meet.
    if (!service || ++runs % 2000 == 0) {
        std::string error;
        docstore::Options options;
        // Transactions of earlier inputs hold their locks: a read that finds
        // one aborts at once instead of waiting.
        options.lock_wait_ms = 0;
        service = docstore::Service::open(options, error);
        if (!service) std::abort();
    }
    if (size == 0) return 0;
    static const char* methods[] = {"GET", "PATCH", "DELETE", "POST", "PUT", "HEAD"};
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    docstore::Request request;
    request.method = methods[data[0] % 6];
    std::string_view path = next_line(rest);
    request.path = !path.empty() && path[0] == '/'
                       ? std::string(path)
                       : "/v1/projects/p/databases/(default)/documents/" + std::string(path);
    request.query = next_line(rest);
    request.body = rest;

    docstore::Response response = service->handle(request);
    bool expected_status = response.status == 200 || response.status == 400 ||
                           response.status == 404 || response.status == 409 ||
                           response.status == 429;
    bool json = !nlohmann::json::parse(response.text(), nullptr, false).is_discarded();
    if (!expected_status || !json) std::abort();
    return 0;
}
