#pragma once
// Pictures for tests and benchmarks that a hostile server might send: very large ones made
// row by row, so that making them never needs their pixels in memory.
#include <string>

namespace engine {

// A PNG of width x height RGBA pixels, compressed as hard as zlib can: the left half red,
// the right half blue, all opaque. Interlaced (Adam7) when asked.
std::string make_large_png(int width, int height, bool interlaced = false);

}  // namespace engine
