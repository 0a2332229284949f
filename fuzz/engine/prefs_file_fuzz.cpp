// Any bytes as the stored-settings file: refused with an exception, or opened and then read
// and written without a crash; what is written reads back.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "engine/prefs.hpp"

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path dir = [] {
        std::string templ = "/tmp/fuzz-prefs-XXXXXX";
        if (!mkdtemp(templ.data())) std::abort();
        return fs::path(templ);
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "prefs.sqlite";
    std::error_code ec;
    for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(file.string() + side, ec);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try {
        auto prefs = engine::make_sqlite_prefs(file);
        for (const auto& e : prefs->entries()) {
            (void)prefs->get_int(e.key, 0);
            (void)prefs->get_float(e.key, 0);
            (void)prefs->get_string(e.key, "");
        }
        prefs->set_int("amount", 1234);
        prefs->set_string("name", "fuzz");
        if (prefs->get_int("amount", 0) != 1234 || prefs->get_string("name") != "fuzz") {
            std::abort();
        }
        prefs->delete_key("name");
        if (prefs->has_key("name")) std::abort();
    } catch (const std::runtime_error&) {
        // refused, or a write the damaged file could not take: both are reported, not crashes
    }
    return 0;
}
