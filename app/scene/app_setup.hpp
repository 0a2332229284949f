#pragma once
// The desktop app's start-up pieces: its own command-line flags, the stored
// settings file, and the seed of the embedded document server.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform.hpp"

namespace app {

// Flags of the game itself (the front-end takes the rest).
struct Game_Flags {
    std::string docstore_url;  // --docstore-url: use this service, start none
    std::string project_id;    // --project-id
    std::string api_key;       // --api-key (seen by every local user in the process list)
    std::string api_key_file;  // --api-key-file: the key read from this file
    std::string token_file;    // --docstore-token-file: the service's access token
    // --offline / --online: the device's answer about the network, forced.
    std::optional<engine::Reachability> reachability;
    std::string ad_settings;  // --ad-settings: the house ad network's settings, name=value,...
    // --location-settings: a JSON file with the synthetic location service's settings.
    std::string location_settings;
    std::string maps_key_file;  // --maps-key-file: the geocoding key read from this file
    std::string maps_key;       // from the file, else the environment
    std::string package_id;     // --package-id: the app's id in the app markets
    std::string control;        // --control none|gamepad|dpad: the control scheme
    // --camera-settings: a JSON file with the synthetic cameras' settings.
    std::string camera_settings;
};
// The environment variable that may hold the access token of a named service.
inline constexpr const char* kDocstoreTokenVariable = "SLOT_DOCSTORE_TOKEN";
// Empty when every argument was understood, else what is wrong.
std::string parse_game_flags(const std::vector<std::string>& args, Game_Flags& out);
// The environment variable that may hold the document service's API key.
inline constexpr const char* kApiKeyVariable = "SLOT_DOCSTORE_API_KEY";
// Sets out.api_key from --api-key, else the file of --api-key-file, else `from_env` (the
// value of kApiKeyVariable, or null). Empty when fine, else what is wrong.
std::string resolve_api_key(Game_Flags& out, const char* from_env);
std::string game_flags_usage();
// The environment variable that may hold the geocoding service's key.
inline constexpr const char* kMapsKeyVariable = "SLOT_MAPS_API_KEY";
// Sets out.maps_key from the file of --maps-key-file, else `from_env` (the value of
// kMapsKeyVariable, or null); no key is no error. Empty when fine, else what is wrong.
std::string resolve_maps_key(Game_Flags& out, const char* from_env);
// The settings of --location-settings over `out`'s; without the flag `out` stays. Empty when
// fine, else what is wrong with the file.
std::string load_location_settings(const Game_Flags& flags, engine::SyntheticLocationSettings& out);
// The same for --camera-settings.
std::string load_camera_settings(const Game_Flags& flags, engine::SyntheticCameraSettings& out);

// The access token for a service named with --docstore-url: the first token of
// `token_file` when given, else the environment variable's value. Empty, with
// `error` set, when the file cannot be read.
std::string docstore_token(const Game_Flags& flags, std::string& error);
// A fresh random token for the embedded server of this run.
std::string random_token();

using Log = std::function<void(const std::string&)>;

// Settings stored in `dir`/prefs.sqlite. A store that is damaged (its header
// or its pages say so, or it is another program's) is moved aside to
// prefs.sqlite.corrupt-<time> (nothing is deleted) and a fresh one started.
// A sound store that cannot be written now (a full disk, a read-only folder,
// an I/O error) is never moved: its values are read and kept in memory for
// this run, and `saved` (when given) turns false, as it does whenever the
// settings live in memory only. Every write failure afterwards is logged,
// never thrown. `stamp` names the moved file (local time by default).
std::unique_ptr<engine::Prefs> open_stored_settings(const std::filesystem::path& dir,
                                                    const Log& log, std::string stamp = {},
                                                    bool* saved = nullptr);

// Seed of the embedded document server: next to the executable, in the
// install prefix's share/slot, or in the source tree; empty when none exists.
std::filesystem::path find_seed_file(const std::filesystem::path& exe_dir);

}  // namespace app
