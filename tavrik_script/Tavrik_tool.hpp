#pragma once
// Toolbox for images and small files: downloads shown in an image element,
// pictures cached in stored settings (Base64 of their PNG) or as files in the
// app's data folder, resampling and cropping. The hub creates it at start-up
// and starts its download tasks.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Tavrik.hpp"
#include "engine/engine.hpp"

class Tavrik_tool {
  public:
    // `platform` gives the HTTP client, the stored settings and the console;
    // without it downloads fail and nothing is stored.
    explicit Tavrik_tool(std::filesystem::path folder = {},
                         const engine::Platform* platform = nullptr)
        : folder_(std::move(folder)), platform_(platform) {}

    // ---- Pictures ----
    static engine::SpritePtr TextureToPicture(std::shared_ptr<const engine::ImageRGBA> tex2d);

    // Download tasks; the hub runs them (its get_img forwards).
    engine::Task get_img_form_url(std::string s_url_img, engine::Ref<engine::Image> img,
                                  Act_image act_done, Act_text act_fail) const;
    engine::Task get_img_form_url_and_save_settings(std::string s_url_img,
                                                    engine::Ref<engine::Image> img,
                                                    std::string s_key, Act_image act_done,
                                                    Act_text act_fail) const;
    engine::Task get_img_form_url_and_save_file(std::string s_url_img,
                                                engine::Ref<engine::Image> img,
                                                std::string s_path_save) const;
    engine::Task download_img_form_url(std::string s_url_img, Act_image act_after_done) const;
    // A download kept at the size of a box of box_width x box_height it is drawn in; for
    // callers that show it in elements of their own once it has arrived.
    engine::Task download_img_fitted(std::string s_url_img, int box_width, int box_height,
                                     Act_image act_done, Act_text act_fail) const;

    // A download is kept at the size of the element it is shown in; one without an element
    // fits this box. Pictures read back from stored settings fit the same box.
    static constexpr int kPictureBox = 512;

    // ---- Stored settings ----
    void Settings_Save_texture(std::string_view s_key, const engine::ImageRGBA& tex) const;
    void Settings_Save_by_data(std::string_view s_key, std::string_view data) const;
    // None when the key is absent or empty, or holds no Base64 of an image.
    engine::SpritePtr get_picture_to_settings(std::string_view s_key) const;
    std::shared_ptr<const engine::ImageRGBA> get_texture_to_settings(std::string_view s_key) const;
    std::optional<std::string> get_data_to_settings(std::string_view s_key) const;

    // ---- Files in the data folder ----
    // A name that would leave the data folder names no file: nothing is
    // written, read or deleted there.
    bool save_file(std::string_view name_file_save, std::string_view data_file) const;
    bool create_folder(std::string_view s_name_folder) const;
    void delete_file(std::string_view name_file) const;
    bool check_file_exist(std::string_view name_file) const;
    // The file's bytes, at most `max_bytes`; none when it is missing or outside.
    std::optional<std::string> load_file(std::string_view name_file, std::size_t max_bytes) const;
    void load_file_img(std::string_view name_file, engine::Image* img, int size_crop) const;
    void load_file_img(std::string_view name_file, engine::Image* img) const;
    engine::SpritePtr load_file_img(std::string_view name_file) const;

    // ---- Images and lists ----
    // Covers the target with the source and crops the overflow equally on
    // both sides, bilinear. An empty image for an empty source or a target
    // size the decoders would not accept either.
    static engine::ImageRGBA ResampleAndCrop(const engine::ImageRGBA& source, int targetWidth,
                                             int targetHeight);
    template <class T>
    static std::vector<T>& Shuffle_Ilist(std::vector<T>& list) {
        std::mt19937_64 rng(static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count()));
        for (std::size_t i = list.size(); i-- > 1;) {
            std::uniform_int_distribution<std::size_t> pick(0, i);
            std::swap(list[i], list[pick(rng)]);
        }
        return list;
    }

  private:
    // The file's image, or none when it is missing, outside or undecodable.
    std::optional<engine::ImageRGBA> read_file_image(std::string_view name_file) const;
    engine::Prefs* prefs() const { return platform_ ? platform_->prefs : nullptr; }

    std::filesystem::path folder_;
    const engine::Platform* platform_ = nullptr;
};
