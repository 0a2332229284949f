// Any text read as a query answer gives documents or is_null, never a crash.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Tavrik_Server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Fire_Collection answer(text);
    if (answer.is_null != answer.fire_document.empty()) std::abort();
    for (const Fire_Document& d : answer.fire_document) (void)d.Get_IDictionary();
    int pick = size > 0 ? data[0] : 0;
    (void)answer.Get_doc_random([pick](int, int) { return pick; });
    return 0;
}
