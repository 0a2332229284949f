#pragma once
// Toolbox for images and small files in the app's data folder; the hub
// creates it at start-up. The image operations come with the image cache.
#include <filesystem>
#include <string_view>

class Tavrik_tool {
  public:
    explicit Tavrik_tool(std::filesystem::path folder = {}) : folder_(std::move(folder)) {}

    // A name that would leave the data folder names no file.
    bool check_file_exist(std::string_view name_file) const;
    void delete_file(std::string_view name_file) const;

  private:
    std::filesystem::path folder_;
};
