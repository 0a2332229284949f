// Any text read as a document converts without crashing, and the dictionary
// it gives writes back as a valid document body.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Tavrik_Server.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Fire_Document document(text);
    (void)document.Get_path();
    (void)document.Get_id();
    engine::Json dictionary = document.Get_IDictionary();
    // Holds for unreadable text too: the dictionary must still be an object that carries "id".
    if (!dictionary.is_object() || !dictionary.contains("id")) std::abort();
    if (document.doc.is_object() && document.doc.contains("fields") &&
        document.doc["fields"].is_object()) {
        for (auto it = document.doc["fields"].begin(); it != document.doc["fields"].end(); ++it) {
            // Both converters get the value whatever its kind, so each also meets values meant for
            // the other. Their results are dropped, since only a crash matters here.
            if (auto raw = document.Get_val(it.key())) {
                (void)Fire_Document::Get_mapValue(*raw);
                (void)Fire_Document::Get_ArrayValue(*raw);
            }
        }
    }
    // The round trip back to a body must give an object with "fields" even when the input had
    // none.
    std::string body = Tavrik_Server::Convert_IDictionary_to_json(dictionary);
    engine::Json parsed = engine::parse_json(body);
    if (!parsed.is_object() || !parsed.contains("fields")) std::abort();
    return 0;
}
