// Synthesises the game's sounds into WAV files of a folder, at build time,
// so that the game does not make them at every start.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "scene/sounds.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: " << (argc > 0 ? argv[0] : "slot_make_sounds") << " FOLDER\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (std::string_view name : app::kSoundNames) {
        const auto clip = app::synthesise_sound(name);
        const std::filesystem::path file = folder / (std::string(name) + ".wav");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << app::wav_bytes(*clip);
        out.close();
        if (!out) {
            std::cerr << "cannot write " << file << "\n";
            return 1;
        }
    }
    return 0;
}
