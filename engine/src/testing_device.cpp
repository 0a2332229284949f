/*
 * A device for tests that records screenshots and URLs instead of acting on them, and keeps its
 * data in a fresh temporary folder. Numbers and GUIDs draw on one seeded generator, so repeating a
 * run takes the same seed and the same order of calls.
 */
#include <stdlib.h>

#include <cerrno>
#include <system_error>

#include "device_detail.hpp"
#include "engine/testing.hpp"

namespace engine {

using detail::guid_from;
using detail::mark_v4;
using detail::uniform_float;
using detail::uniform_int;
using detail::url_allowed;

TestDevice::TestDevice(std::uint64_t seed) : rng_(seed) {
    std::string templ = "/tmp/engine-test-XXXXXX";
    // mkdtemp fills in the X characters in place, so templ then holds the real path.
    if (!mkdtemp(templ.data())) {
        throw std::system_error(errno, std::generic_category(), "TestDevice: mkdtemp");
    }
    data_dir = created_dir_ = templ;
}

TestDevice::~TestDevice() {
    // Only the folder made here: a test may point data_dir at one it owns.
    std::error_code ec;
    // The error_code overload reports failure without throwing from the destructor.
    std::filesystem::remove_all(created_dir_, ec);
}

bool TestDevice::capture_screenshot(const std::filesystem::path& file) {
    screenshots.push_back(file);
    return screenshot_result;
}

bool TestDevice::open_url(std::string_view url) {
    if (!url_allowed(url)) return false;
    opened_urls.emplace_back(url);
    return true;
}

int TestDevice::random_range(int min, int max) {
    // An override leaves rng_ untouched.
    if (random_override) return random_override(min, max);
    return uniform_int(rng_, min, max);
}

float TestDevice::random_value(float min, float max) {
    return uniform_float(rng_, min, max);
}

std::array<std::uint8_t, 16> TestDevice::new_guid() {
    return mark_v4(guid_from(rng_));
}

}  // namespace engine
