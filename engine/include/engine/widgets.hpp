#pragma once
// The UI widgets: components that the front-end draws and feeds with input.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/image.hpp"
#include "engine/object.hpp"
#include "engine/platform.hpp"
#include "engine/types.hpp"

namespace engine {

// Listener list whose entries can be removed by id, safe to change while it
// is being called.
template <class... Args>
class Listeners {
  public:
    using Fn = std::function<void(Args...)>;
    int add(Fn fn) {
        int id = next_++;
        list_.emplace_back(id, std::move(fn));
        return id;
    }
    void remove(int id) {
        std::erase_if(list_, [id](const auto& e) { return e.first == id; });
    }
    void clear() { list_.clear(); }
    std::size_t size() const { return list_.size(); }
    void invoke(Args... args) const {
        auto copy = list_;
        for (auto& [id, fn] : copy) {
            if (fn) fn(args...);
        }
    }

  private:
    int next_ = 1;
    std::vector<std::pair<int, Fn>> list_;
};

enum class TextAlign {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Text final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::Text;
    Text() : Component(kind_tag) {}
    std::string text;
    Color color = Color::white();
    int font_size = 28;
    bool bold = false;
    TextAlign align = TextAlign::MiddleCenter;
    bool wrap = true;
    // Shrinks the font down to min_font_size so the text fits its rectangle.
    bool best_fit = true;
    int min_font_size = 14;
};

class Image final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::Image;
    Image() : Component(kind_tag) {}
    SpritePtr sprite;  // none: a plain rectangle of `color`
    Color color = Color::white();
    bool preserve_aspect = false;
    bool raycast_target = true;
    float corner_radius = 0;
    bool shadow = false;
    // Draws only the outline, this thick, when above 0.
    float outline = 0;
};

class RawImage final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::RawImage;
    RawImage() : Component(kind_tag) {}
    std::shared_ptr<const ImageRGBA> texture;
    Color color = Color::white();
    Rect uv{0, 0, 1, 1};
    // Bump after changing the pixels of `texture` in place.
    std::uint64_t version = 0;
};

struct ColorBlock {
    Color normal{1, 1, 1, 1};
    Color highlighted{0.96f, 0.96f, 0.96f, 1};
    Color pressed{0.78f, 0.78f, 0.78f, 1};
    Color selected{0.96f, 0.96f, 0.96f, 1};
    Color disabled{0.78f, 0.78f, 0.78f, 0.5f};
    float color_multiplier = 1;
    float fade_duration = 0.1f;
};

class Button final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::Button;
    Button() : Component(kind_tag) {}
    enum class State { Normal, Highlighted, Pressed, Selected, Disabled };
    bool interactable = true;
    ColorBlock colors;
    Ref<Image> target_image;
    State state = State::Normal;  // set by the front-end (hover, press)
    // The corner radius of the face the player sees, in layout units, for
    // what the front-end draws around it (the selection ring); more than
    // half the shorter side makes it round. Below 0: taken from the target
    // image.
    float corner_radius = -1;

    int add_listener(std::function<void()> fn) { return on_click_.add(std::move(fn)); }
    void remove_listener(int id) { on_click_.remove(id); }
    void remove_all_listeners() { on_click_.clear(); }
    std::size_t listener_count() const { return on_click_.size(); }
    // Runs the listeners when the button is active and interactable.
    bool press();
    // The tint of the target image for the current state.
    Color current_tint() const;

  private:
    Listeners<> on_click_;
};

class InputField final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::InputField;
    InputField() : Component(kind_tag) {}
    enum class ContentType { Standard, IntegerNumber, EmailAddress, Password };
    ContentType content_type = ContentType::Standard;
    Ref<Text> text_component;
    Ref<Text> placeholder;
    int character_limit = 0;  // 0: none
    bool interactable = true;
    // Tints of the background image, as a button has them.
    ColorBlock colors;
    Ref<Image> target_image;
    bool focused = false;  // set by the front-end

    const std::string& text() const { return text_; }
    // Sets the text as given (no filtering, as code does), notifies listeners.
    void set_text(std::string text);
    void set_text_without_notify(std::string text);
    // Typed characters: filtered by the content type and the limit.
    bool append(std::string_view utf8);
    void backspace();
    // What is shown: masked for passwords.
    std::string display_text() const;
    void start() override { refresh(); }

    int add_value_changed(std::function<void(const std::string&)> fn) {
        return changed_.add(std::move(fn));
    }
    int add_end_edit(std::function<void(const std::string&)> fn) {
        return end_edit_.add(std::move(fn));
    }
    void end_edit() { end_edit_.invoke(text_); }
    void refresh();

  private:
    std::string text_;
    Listeners<const std::string&> changed_;
    Listeners<const std::string&> end_edit_;
};

class Slider final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::Slider;
    Slider() : Component(kind_tag) {}
    float min_value = 0;
    float max_value = 1;
    bool whole_numbers = false;
    bool interactable = true;
    Color track_color{0.25f, 0.25f, 0.3f, 1};
    Color fill_color{1, 1, 1, 1};
    Color handle_color{1, 1, 1, 1};

    float value() const { return value_; }
    void set_value(float v);
    void set_value_without_notify(float v);
    float normalized_value() const;
    void set_normalized_value(float t) { set_value(min_value + t * (max_value - min_value)); }
    int add_listener(std::function<void(float)> fn) { return changed_.add(std::move(fn)); }
    void remove_listener(int id) { changed_.remove(id); }
    void remove_all_listeners() { changed_.clear(); }

  private:
    float clamp_value(float v) const;
    float value_ = 0;
    Listeners<float> changed_;
};

class Dropdown final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::Dropdown;
    Dropdown() : Component(kind_tag) {}
    struct Option {
        std::string text;
        SpritePtr image;
    };
    std::vector<Option> options;
    Ref<Text> caption_text;
    Ref<Image> caption_image;
    bool interactable = true;
    bool expanded = false;  // list open (front-end)

    int value() const { return value_; }
    void set_value(int index);
    void set_value_without_notify(int index);
    void clear_options() { options.clear(); }
    void add_options(const std::vector<std::string>& texts);
    // Shows the selected option's text and picture in the caption.
    void refresh_shown_value();
    int add_listener(std::function<void(int)> fn) { return changed_.add(std::move(fn)); }
    void remove_all_listeners() { changed_.clear(); }

  private:
    int value_ = 0;
    Listeners<int> changed_;
};

// Scrolls `content`, a direct child of this object, which is the viewport
// and clips it. Content is anchored at the top of the viewport.
class ScrollRect final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::ScrollRect;
    ScrollRect() : Component(kind_tag) {}
    Ref<Object> content;
    bool vertical = true;
    bool horizontal = false;
    float scroll_sensitivity = 48;

    // 1 shows the top of the content, 0 the bottom.
    float vertical_normalized_position() const { return vpos_; }
    void set_vertical_normalized_position(float v);
    // Scrolls by screen units (positive moves the content up).
    void scroll_by(float units);
    // How far the content reaches beyond the viewport, in units.
    float overflow() const;

  private:
    float vpos_ = 1;
};

struct Padding {
    float left = 0, right = 0, top = 0, bottom = 0;
};

// Places the active children of its object in a list or a grid.
class LayoutGroup final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::LayoutGroup;
    LayoutGroup() : Component(kind_tag) {}
    enum class Kind { Vertical, Horizontal, Grid };
    enum class Align { Start, Center, End };
    Kind kind = Kind::Vertical;
    Padding padding;
    float spacing = 0;
    Vec2 grid_spacing{0, 0};
    Vec2 cell_size{100, 100};
    int constraint_count = 0;  // grid columns; 0 fits as many as the width holds
    // Children take the full cross size (width in a vertical list).
    bool control_cross_size = true;
    Align align = Align::Start;  // along the main axis
    // The object's own height (vertical, grid) or width (horizontal) follows its children.
    bool fit_content = false;
};

class LineRenderer final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::LineRenderer;
    LineRenderer() : Component(kind_tag) {}
    std::vector<Vec3> positions;  // world units
    float start_width = 0.1f;
    float end_width = 0.1f;
    Color start_color = Color::white();
    Color end_color = Color::white();
    void set_position_count(int n) { positions.resize(n < 0 ? 0 : n); }
    int position_count() const { return static_cast<int>(positions.size()); }
    void set_position(int i, Vec3 p);
};

struct AnimationClip {
    std::string name;
    float length = 1;
    bool loop = false;
    // Poses the object at time t of the clip (visual only).
    std::function<void(Object&, float t)> sample;
    // Bound end event of this clip.
    std::function<void()> on_end;
};

// Plays named clips; when a clip that does not loop ends, its end event and
// `on_clip_end` fire once.
class Animator final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::Animator;
    Animator() : Component(kind_tag) {}
    std::vector<AnimationClip> clips;
    std::string default_clip;  // played at start when set
    std::function<void(const std::string&)> on_clip_end;

    void add_clip(AnimationClip clip) { clips.push_back(std::move(clip)); }
    bool has_clip(std::string_view name) const;
    // Restarts the clip; false (and nothing changes) for an unknown name.
    bool play(std::string_view name);
    void stop() { playing_ = false; }
    bool playing() const { return playing_; }
    const std::string& current() const { return current_; }
    float clip_time() const { return t_; }
    void start() override;
    // Advanced by the scene after the tasks of a frame.
    void advance(float dt);

  private:
    const AnimationClip* find(std::string_view name) const;
    std::string current_;
    float t_ = 0;
    bool playing_ = false;
};

class AudioSource final : public Component {
  public:
    static constexpr WidgetKind kind_tag = WidgetKind::AudioSource;
    AudioSource() : Component(kind_tag) {}
    AudioClipPtr clip;
    float volume = 1;
    bool loop = false;
    bool play_on_awake = false;
    bool mute = false;

    void play();
    void stop();
    bool is_playing() const;
    void start() override;
    void on_destroy() override { stop(); }

  private:
    int voice_ = 0;
};

}  // namespace engine
