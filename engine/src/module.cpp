#include "engine/module.hpp"

#ifndef __EMSCRIPTEN__
#include <dlfcn.h>
#endif

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace engine {
namespace {

#ifndef __EMSCRIPTEN__
// The build tree's modules for a program that runs from the build tree;
// for an installed one, those installed beside it (under the prefix it was
// installed to), else where the build meant to install them.
std::string module_path(const std::string& file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    const std::string build = std::string(SLOT_BUILD_DIR) + "/";
    if (!ec && self.string().compare(0, build.size(), build) == 0) {
        return std::string(SLOT_MODULE_DIR) + "/" + file;
    }
    if (!ec) {
        const fs::path beside = self.parent_path().parent_path() / SLOT_MODULE_INSTALL_DIR / file;
        if (fs::is_regular_file(beside, ec)) return beside.string();
    }
    return std::string(SLOT_MODULE_INSTALL_FULL_DIR) + "/" + file;
}
#endif

struct Static_module {
    std::map<std::string, void*, std::less<>> symbols;
};

std::map<std::string, Static_module>& static_modules() {
    static std::map<std::string, Static_module> modules;
    return modules;
}

// Static modules' handles are their table entries, told from dlopen's by this set.
std::map<const void*, const Static_module*>& static_handles() {
    static std::map<const void*, const Static_module*> handles;
    return handles;
}

}  // namespace

void add_static_module(const std::string& file, std::initializer_list<StaticSymbol> symbols) {
    Static_module& m = static_modules()[file];
    for (const StaticSymbol& s : symbols) m.symbols[s.name] = s.address;
    static_handles()[&m] = &m;
}

void* load_module(const std::string& file, std::string& error) {
    if (auto it = static_modules().find(file); it != static_modules().end()) {
        return &it->second;
    }
#ifdef __EMSCRIPTEN__
    error = "no module " + file + " in this program";
    return nullptr;
#else
    struct Loaded {
        void* handle = nullptr;
        std::string error;
    };
    static std::mutex mutex;
    static std::map<std::string, Loaded> loaded;
    std::lock_guard lock(mutex);
    auto [it, fresh] = loaded.try_emplace(file);
    if (fresh) {
        // Never closed: what it made may live until the end of the run. A
        // module that is missing stays missing for the run.
        it->second.handle = dlopen(module_path(file).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!it->second.handle) {
            const char* why = dlerror();
            it->second.error = why ? why : "cannot load " + file;
        }
    }
    if (!it->second.handle) error = it->second.error;
    return it->second.handle;
#endif
}

void* module_symbol(void* module, const char* name) {
    if (!module) return nullptr;
    if (auto it = static_handles().find(module); it != static_handles().end()) {
        const auto& symbols = it->second->symbols;
        const auto found = symbols.find(std::string_view(name));
        return found == symbols.end() ? nullptr : found->second;
    }
#ifdef __EMSCRIPTEN__
    return nullptr;
#else
    return dlsym(module, name);
#endif
}

}  // namespace engine
