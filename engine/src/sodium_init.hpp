#pragma once

namespace engine::detail {

// Initialises libsodium once; safe to call from anywhere, any number of times.
void ensure_sodium();

}  // namespace engine::detail
