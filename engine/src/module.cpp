#include "engine/module.hpp"

#include <dlfcn.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

namespace engine {
namespace {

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

}  // namespace

void* load_module(const std::string& file, std::string& error) {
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
}

void* module_symbol(void* module, const char* name) {
    return module ? dlsym(module, name) : nullptr;
}

}  // namespace engine
