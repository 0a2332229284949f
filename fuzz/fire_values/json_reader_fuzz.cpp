// The reader never throws, and what it reads survives being written and read again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    engine::Json value = engine::parse_json(text);
    if (value.is_null()) return 0;
    std::string written = engine::dump_json(value);
    if (engine::parse_json(written) != value) std::abort();
    return 0;
}
