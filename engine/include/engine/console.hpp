#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// The engine's console log.
class Console {
  public:
    bool echo = false;  // also write to stderr
    std::vector<std::string> lines;
    void log(std::string line);
    bool contains(std::string_view part) const;
};

}  // namespace engine
