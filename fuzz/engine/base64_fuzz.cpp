// Any text: Base64 decodes only when it is the one encoding of its bytes; any bytes survive
// being encoded and decoded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto bytes = engine::base64_decode(text); bytes && engine::base64_encode(*bytes) != text) {
        std::abort();
    }
    if (engine::base64_decode(engine::base64_encode(text)) != text) std::abort();
    return 0;
}
