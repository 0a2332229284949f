#include "Tavrik_tool.hpp"

#include <system_error>

#include "engine/platform.hpp"

bool Tavrik_tool::check_file_exist(std::string_view name_file) const {
    if (folder_.empty()) return false;
    auto path = engine::path_inside(folder_, name_file);
    std::error_code ec;
    return path && std::filesystem::is_regular_file(*path, ec);
}

void Tavrik_tool::delete_file(std::string_view name_file) const {
    if (folder_.empty()) return;
    auto path = engine::path_inside(folder_, name_file);
    std::error_code ec;
    if (path) std::filesystem::remove(*path, ec);
}
