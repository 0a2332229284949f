#include "engine/camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/json.hpp"

namespace engine {

namespace {

constexpr double kLongestDelay = 3600;
constexpr double kMinFps = 1, kMaxFps = 120;
constexpr std::size_t kLongestName = 64;
// What a feed shows before its first frame.
constexpr int kBlankSide = 16;

struct Feed_palette {
    Color32 a, b;
};
// One look per camera, by its place in the list: a warm one first, a cool one second.
constexpr Feed_palette kPalettes[] = {
    {{255, 150, 60, 255}, {110, 20, 120, 255}},
    {{40, 170, 230, 255}, {10, 40, 90, 255}},
    {{90, 210, 120, 255}, {20, 70, 60, 255}},
    {{240, 90, 150, 255}, {50, 30, 110, 255}},
};

// 1 rather than 1.0, for the messages.
std::string number_text(double v) {
    if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
    return dump_json(Json(v));
}

double fraction(double v) {
    return v - std::floor(v);
}

std::uint8_t lerp8(std::uint8_t a, std::uint8_t b, double t) {
    return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

// Halfway to white.
void lighten(std::uint8_t* p) {
    for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>((p[k] + 255) / 2);
}

}  // namespace

class SyntheticCamera::Feed : public CameraFeed {
  public:
    Feed(std::string name, const SyntheticCameraSettings& s)
        : name_(std::move(name)),
          fps_(s.fps),
          delay_(s.start_delay),
          denied_(s.permission == CameraPermission::Denied),
          image_(std::make_shared<ImageRGBA>(kBlankSide, kBlankSide, Color32{0, 0, 0, 255})) {
        for (std::size_t i = 0; i < s.cameras.size(); ++i) {
            if (name_.empty() || s.cameras[i].name == name_) {
                lens_ = s.cameras[i];
                index_ = static_cast<int>(i);
                break;
            }
        }
    }

    const std::string& device_name() const override { return name_; }
    void play() override {
        if (playing_) return;
        playing_ = true;
        elapsed_ = 0;
        due_ = std::isfinite(delay_) ? std::max(0.0, delay_) : 0;
    }
    void stop() override { playing_ = false; }
    bool is_playing() const override { return playing_; }
    int width() const override { return image_->width; }
    int height() const override { return image_->height; }
    std::shared_ptr<const ImageRGBA> texture() const override { return image_; }
    std::uint64_t version() const override { return version_; }

    void advance(double dt) {
        if (!playing_ || index_ < 0 || denied_) return;
        if (std::isfinite(dt) && dt > 0) elapsed_ += dt;
        // Game time comes in float steps: a frame due at 1 s ticked in thirds comes on the third.
        if (elapsed_ < due_ - 1e-6) return;
        draw(elapsed_);
        const double period = 1 / std::clamp(std::isfinite(fps_) ? fps_ : 30, kMinFps, kMaxFps);
        due_ += period;
        if (due_ <= elapsed_) due_ = elapsed_ + period;  // a long frame skips, never bursts
    }

  private:
    // A gradient running along the diagonal and drifting with time, a bar
    // sweeping across (left to right on a front camera, bottom to top on a
    // back one) and a white square in the top-left corner, so that a turned
    // or flipped picture shows as such.
    void draw(double t) {
        const int w = std::clamp(lens_.width, SyntheticCameraSettings::kMinSide,
                                 SyntheticCameraSettings::kMaxSide);
        const int h = std::clamp(lens_.height, SyntheticCameraSettings::kMinSide,
                                 SyntheticCameraSettings::kMaxSide);
        // A new size is a new picture; otherwise the pixels change in place.
        if (image_->width != w || image_->height != h) image_ = std::make_shared<ImageRGBA>(w, h);
        const Feed_palette& pal =
            kPalettes[static_cast<std::size_t>(index_) % std::size(kPalettes)];
        const double phase = t * 0.2 + index_ * 0.37;
        // The colour of every diagonal x + y once; a row is then a slice of it.
        const int diagonals = w + h - 1;
        lut_.resize(static_cast<std::size_t>(diagonals) * 4);
        for (int d = 0; d < diagonals; ++d) {
            const double v = fraction(static_cast<double>(d) / (w + h) + phase);
            const double tri = 1 - std::fabs(2 * v - 1);
            std::uint8_t* p = &lut_[static_cast<std::size_t>(d) * 4];
            p[0] = lerp8(pal.a.r, pal.b.r, tri);
            p[1] = lerp8(pal.a.g, pal.b.g, tri);
            p[2] = lerp8(pal.a.b, pal.b.b, tri);
            p[3] = 255;
        }
        const bool across = lens_.front_facing;
        const int span = across ? w : h;
        const int bar = std::max(2, span / 12);
        const int bar_at = static_cast<int>(fraction(t * 0.5) * (span + bar)) - bar;
        const int mark = std::max(2, std::min(w, h) / 8);
        const int mark_x = mark / 2, mark_y = h - mark / 2 - mark;  // rows from the bottom
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        std::uint8_t* px = image_->pixels.data();
        for (int y = 0; y < h; ++y) {
            std::uint8_t* r = px + static_cast<std::size_t>(y) * row;
            std::memcpy(r, &lut_[static_cast<std::size_t>(y) * 4], row);
            if (across) {
                for (int x = std::max(0, bar_at); x < std::min(w, bar_at + bar); ++x)
                    lighten(r + static_cast<std::size_t>(x) * 4);
            } else if (y >= bar_at && y < bar_at + bar) {
                for (int x = 0; x < w; ++x) lighten(r + static_cast<std::size_t>(x) * 4);
            }
            if (y >= mark_y && y < mark_y + mark) {
                std::memset(r + static_cast<std::size_t>(mark_x) * 4, 255,
                            static_cast<std::size_t>(mark) * 4);
            }
        }
        ++version_;
    }

    std::string name_;
    SyntheticCameraSettings::Lens lens_;
    int index_ = -1;  // none: no camera of that name
    double fps_, delay_;
    bool denied_;
    bool playing_ = false;
    double elapsed_ = 0, due_ = 0;
    std::shared_ptr<ImageRGBA> image_;
    std::uint64_t version_ = 0;
    std::vector<std::uint8_t> lut_;
};

SyntheticCamera::SyntheticCamera(SyntheticCameraSettings s) : settings(std::move(s)) {}
SyntheticCamera::~SyntheticCamera() = default;

std::vector<CameraDevice> SyntheticCamera::devices() const {
    std::vector<CameraDevice> out;
    out.reserve(settings.cameras.size());
    for (const auto& lens : settings.cameras) out.push_back({lens.name, lens.front_facing});
    return out;
}

std::shared_ptr<CameraFeed> SyntheticCamera::open(std::string_view device_name) {
    auto feed = std::make_shared<Feed>(std::string(device_name), settings);
    std::erase_if(feeds_, [](const std::weak_ptr<Feed>& f) { return f.expired(); });
    feeds_.push_back(feed);
    return feed;
}

void SyntheticCamera::poll(double dt) {
    for (const auto& weak : feeds_) {
        if (auto feed = weak.lock()) feed->advance(dt);
    }
}

std::string parse_camera_settings(std::string_view json_text, SyntheticCameraSettings& out) {
    const Json doc = parse_json(json_text);
    if (!doc.is_object()) return "expected a JSON object";
    SyntheticCameraSettings s = out;
    auto number = [](const std::string& name, const Json& v, double& field, double lo,
                     double hi) -> std::string {
        if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < lo ||
            v.get<double>() > hi) {
            return "\"" + name + "\" takes a number from " + number_text(lo) + " to " +
                   number_text(hi) + ", not " + dump_json(v);
        }
        field = v.get<double>();
        return {};
    };
    auto side = [](const std::string& name, const Json& v, int& field) -> std::string {
        constexpr int lo = SyntheticCameraSettings::kMinSide,
                      hi = SyntheticCameraSettings::kMaxSide;
        if (!v.is_number_integer() || v.get<std::int64_t>() < lo || v.get<std::int64_t>() > hi) {
            return "\"" + name + "\" takes a whole number from " + std::to_string(lo) + " to " +
                   std::to_string(hi) + ", not " + dump_json(v);
        }
        field = static_cast<int>(v.get<std::int64_t>());
        return {};
    };
    auto camera = [&](const Json& c, std::size_t at, SyntheticCameraSettings::Lens& lens,
                      const std::vector<SyntheticCameraSettings::Lens>& before) -> std::string {
        const std::string where = "camera " + std::to_string(at + 1) + ": ";
        if (!c.is_object()) return where + "expected a JSON object, not " + dump_json(c);
        bool named = false;
        for (auto it = c.begin(); it != c.end(); ++it) {
            const std::string& name = it.key();
            const Json& v = it.value();
            std::string error;
            if (name == "name") {
                if (!v.is_string() || v.get<std::string>().empty() ||
                    v.get<std::string>().size() > kLongestName) {
                    error = "\"name\" takes a text of 1 to " + std::to_string(kLongestName) +
                            " bytes, not " + dump_json(v);
                } else {
                    lens.name = v.get<std::string>();
                    named = true;
                }
            } else if (name == "front_facing") {
                if (v.is_boolean()) {
                    lens.front_facing = v.get<bool>();
                } else {
                    error = "\"front_facing\" takes true or false, not " + dump_json(v);
                }
            } else if (name == "width") {
                error = side(name, v, lens.width);
            } else if (name == "height") {
                error = side(name, v, lens.height);
            } else {
                error = "unknown setting \"" + name + "\"";
            }
            if (!error.empty()) return where + error;
        }
        if (!named) return where + "\"name\" is missing";
        for (const auto& other : before) {
            if (other.name == lens.name) return where + "a second camera named " + lens.name;
        }
        return {};
    };
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        const std::string& name = it.key();
        const Json& v = it.value();
        std::string error;
        if (name == "cameras") {
            if (!v.is_array() || v.size() > SyntheticCameraSettings::kMaxCameras) {
                error = "\"cameras\" takes a list of at most " +
                        std::to_string(SyntheticCameraSettings::kMaxCameras) + " cameras";
            } else {
                std::vector<SyntheticCameraSettings::Lens> list;
                for (std::size_t i = 0; i < v.size() && error.empty(); ++i) {
                    SyntheticCameraSettings::Lens lens;
                    error = camera(v[i], i, lens, list);
                    list.push_back(std::move(lens));
                }
                if (error.empty()) s.cameras = std::move(list);
            }
        } else if (name == "fps") {
            error = number(name, v, s.fps, kMinFps, kMaxFps);
        } else if (name == "start_delay") {
            error = number(name, v, s.start_delay, 0, kLongestDelay);
        } else if (name == "permission") {
            const std::string p = v.is_string() ? v.get<std::string>() : std::string();
            if (p == "granted") {
                s.permission = CameraPermission::Granted;
            } else if (p == "denied") {
                s.permission = CameraPermission::Denied;
            } else {
                error = "\"permission\" takes \"granted\" or \"denied\", not " + dump_json(v);
            }
        } else {
            error = "unknown setting \"" + name + "\"";
        }
        if (!error.empty()) return error;
    }
    out = std::move(s);
    return {};
}

}  // namespace engine
