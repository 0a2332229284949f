/*
 * Keeps logged lines in memory in order, echoing them to stderr when asked, so a later substring
 * search can tell whether something was logged.
 */
#include "engine/console.hpp"

#include <algorithm>
#include <cstdio>

namespace engine {

void Console::log(std::string line) {
    if (echo) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    lines.push_back(std::move(line));
}

bool Console::contains(std::string_view part) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

}  // namespace engine
