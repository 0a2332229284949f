/*
 * Keeps the state behind a set of scene components: clickable and editable controls, scroll areas,
 * lines, clips played over time and sounds. Setters bring the new value into range and store it,
 * then refresh the linked text or image if there is one, and only then call listeners, so a
 * listener reads finished state. The variants without notification skip that last step. Clips move
 * only when advance() is called, and sound goes through the scene's platform, doing nothing
 * without a scene or an audio device.
 */
#include "engine/widgets.hpp"

#include <algorithm>
#include <cmath>

#include "engine/layout.hpp"
#include "engine/scene.hpp"

namespace engine {

// ---- Button ----

bool Button::press() {
    if (!interactable || !is_active_and_enabled()) return false;
    on_click_.invoke();
    return true;
}

Color Button::current_tint() const {
    Color c = colors.normal;
    if (!interactable) {
        c = colors.disabled;
    } else {
        switch (state) {
            case State::Normal:
                c = colors.normal;
                break;
            case State::Highlighted:
                c = colors.highlighted;
                break;
            case State::Pressed:
                c = colors.pressed;
                break;
            case State::Selected:
                c = colors.selected;
                break;
            case State::Disabled:
                c = colors.disabled;
                break;
        }
    }
    // The multiplier scales alpha as well as the colours, and only the upper end is capped: 0.5
    // with a multiplier of 3 gives 1.5, stored as 1.0.
    float m = colors.color_multiplier;
    return {std::min(1.0f, c.r * m), std::min(1.0f, c.g * m), std::min(1.0f, c.b * m),
            std::min(1.0f, c.a * m)};
}

// ---- InputField ----

namespace {

std::size_t utf8_length(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so counting the others counts code
        // points: "é" is C3 A9 and only C3 counts, giving 1.
        if ((c & 0xC0) != 0x80) ++n;
    }
    return n;
}

bool allowed(InputField::ContentType type, std::string_view current, char32_t ch) {
    using CT = InputField::ContentType;
    if (ch == '\n' || ch == '\r') return false;
    switch (type) {
        case CT::IntegerNumber:
            if (ch >= '0' && ch <= '9') return true;
            return ch == '-' && current.empty();
        case CT::EmailAddress: {
            if (ch >= 0x80) return false;
            if (std::isalnum(static_cast<int>(ch))) return true;
            static const std::string_view extra = "!#$%&'*+-/=?^_`{|}~.@";
            // Has to come before the lookup below, whose set contains '@' and would let a second
            // one in.
            if (ch == '@' && current.find('@') != std::string_view::npos) return false;
            return extra.find(static_cast<char>(ch)) != std::string_view::npos;
        }
        case CT::Standard:
        case CT::Password:
            return ch >= 0x20;
    }
    return true;
}

}  // namespace

void InputField::set_text(std::string text) {
    // Setting the same text again refreshes the linked components but calls no listener, so a
    // listener that writes the same text back does not loop.
    if (text == text_) {
        refresh();
        return;
    }
    text_ = std::move(text);
    refresh();
    changed_.invoke(text_);
}

void InputField::set_text_without_notify(std::string text) {
    text_ = std::move(text);
    refresh();
}

bool InputField::append(std::string_view utf8) {
    if (!interactable) return false;
    // Characters are collected in a copy, so the limit and the rules see those already accepted in
    // this call, and listeners hear of the whole addition once.
    std::string next = text_;
    bool any = false;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = utf8[i];
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        // A sequence cut off at the end of the input stops the loop; what was accepted before it
        // is kept.
        if (i + len > utf8.size()) break;
        char32_t cp = c < 0x80 ? c : 0x80;  // only the class of a non-ASCII code point matters
        // The limit counts code points, not bytes, and zero or less means no limit.
        if (character_limit > 0 && static_cast<int>(utf8_length(next)) >= character_limit) break;
        if (allowed(content_type, next, cp)) {
            next.append(utf8.substr(i, len));
            any = true;
        }
        i += len;
    }
    if (any) set_text(std::move(next));
    return any;
}

void InputField::backspace() {
    if (text_.empty() || !interactable) return;
    std::string next = text_;
    // Steps back over continuation bytes to the lead byte, so a whole code point goes: in "aé" the
    // index moves from 2 to 1 and "a" is left.
    std::size_t i = next.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(next[i]) & 0xC0) == 0x80) --i;
    next.erase(i);
    set_text(std::move(next));
}

std::string InputField::display_text() const {
    if (content_type != ContentType::Password) return text_;
    return std::string(utf8_length(text_), '*');
}

void InputField::refresh() {
    if (auto* t = text_component.get()) t->text = display_text();
    if (auto* p = placeholder.get()) p->object().set_active(text_.empty());
}

// ---- Slider ----

float Slider::clamp_value(float v) const {
    // The bounds may be given in reverse, while std::clamp needs the lower one first: 10 and 0
    // become the range 0 to 10.
    float lo = std::min(min_value, max_value), hi = std::max(min_value, max_value);
    // NaN would pass through the clamp and never equal the stored value, so it goes to the low
    // end, as do infinities.
    if (!std::isfinite(v)) v = lo;
    v = std::clamp(v, lo, hi);
    if (whole_numbers) v = std::round(v);
    return v;
}

void Slider::set_value(float v) {
    float nv = clamp_value(v);
    if (nv == value_) return;
    value_ = nv;
    changed_.invoke(value_);
}

void Slider::set_value_without_notify(float v) {
    value_ = clamp_value(v);
}

float Slider::normalized_value() const {
    if (max_value == min_value) return 0;
    // Reversed bounds work too, because both differences change sign: from 10 down to 0, the value
    // 7 gives -3 / -10 = 0.3.
    return (value_ - min_value) / (max_value - min_value);
}

// ---- Dropdown ----

void Dropdown::set_value(int index) {
    if (options.empty()) index = 0;
    // The inner max keeps the upper bound at 0 for an empty list, where size - 1 would be -1 and
    // break the clamp.
    index = std::clamp(index, 0, std::max(0, static_cast<int>(options.size()) - 1));
    if (index == value_) {
        refresh_shown_value();
        return;
    }
    value_ = index;
    refresh_shown_value();
    changed_.invoke(value_);
}

void Dropdown::set_value_without_notify(int index) {
    value_ = std::clamp(index, 0, std::max(0, static_cast<int>(options.size()) - 1));
    refresh_shown_value();
}

void Dropdown::add_options(const std::vector<std::string>& texts) {
    for (auto& t : texts) options.push_back({t, nullptr});
}

void Dropdown::refresh_shown_value() {
    const Option* o =
        value_ >= 0 && value_ < static_cast<int>(options.size()) ? &options[value_] : nullptr;
    if (auto* t = caption_text.get()) t->text = o ? o->text : "";
    if (auto* img = caption_image.get()) {
        img->sprite = o ? o->image : nullptr;
        img->enabled = o && o->image;
    }
}

// ---- ScrollRect ----

void ScrollRect::set_vertical_normalized_position(float v) {
    vpos_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f;
}

float ScrollRect::overflow() const {
    Object* c = content.get();
    if (!c) return 0;
    Rect view = object().world_rect();
    Rect r = c->world_rect();
    return std::max(0.0f, r.h - view.h);
}

void ScrollRect::scroll_by(float units) {
    float over = overflow();
    if (over <= 0) {
        vpos_ = 1;
        return;
    }
    // Units become a share of the overflow, and scrolling forward lowers the position: content 500
    // high in a view of 300 overflows by 200, so 50 units take off 0.25.
    set_vertical_normalized_position(vpos_ - units / over);
}

// ---- LineRenderer ----

void LineRenderer::set_position(int i, Vec3 p) {
    if (i >= 0 && i < static_cast<int>(positions.size())) positions[i] = p;
}

// ---- Animator ----

const AnimationClip* Animator::find(std::string_view name) const {
    for (auto& c : clips) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

bool Animator::has_clip(std::string_view name) const {
    return find(name) != nullptr;
}

bool Animator::play(std::string_view name) {
    const AnimationClip* c = find(name);
    // An unknown name leaves the clip that is playing untouched.
    if (!c) {
        if (object().scene()) {
            object().scene()->log("Animator: no clip \"" + std::string(name) + "\" on " +
                                  object().path());
        }
        return false;
    }
    current_ = c->name;
    t_ = 0;
    playing_ = true;
    if (c->sample) c->sample(object(), 0);
    return true;
}

void Animator::start() {
    if (!default_clip.empty() && !playing_) play(default_clip);
}

void Animator::advance(float dt) {
    if (!playing_) return;
    const AnimationClip* c = find(current_);
    if (!c) {
        playing_ = false;
        return;
    }
    t_ += dt;
    if (c->loop) {
        // Keeps the time left over after a wrap, 2.5 in a clip of length 1 becoming 0.5. A zero
        // length is skipped because fmod by zero gives NaN.
        if (c->length > 0) t_ = std::fmod(t_, c->length);
        if (c->sample) c->sample(object(), t_);
        return;
    }
    if (t_ < c->length) {
        if (c->sample) c->sample(object(), t_);
        return;
    }
    t_ = c->length;
    // Cleared before the end handlers run, so a clip that one of them starts stays playing.
    playing_ = false;
    if (c->sample) c->sample(object(), t_);
    // The handlers may play another clip (or destroy the object): copy first.
    std::string ended = current_;
    auto on_end = c->on_end;
    auto on_any = on_clip_end;
    if (on_end) on_end();
    if (on_any) on_any(ended);
}

// ---- AudioSource ----

void AudioSource::play() {
    Audio* audio = object().scene() ? object().scene()->platform().audio : nullptr;
    if (!audio || !clip) return;
    // A source holds one voice at a time, so playing again cuts off the earlier sound.
    if (voice_) audio->stop(voice_);
    voice_ = audio->play(clip, loop, mute ? 0.0f : volume);
}

void AudioSource::stop() {
    Audio* audio = object().scene() ? object().scene()->platform().audio : nullptr;
    if (audio && voice_) audio->stop(voice_);
    voice_ = 0;
}

bool AudioSource::is_playing() const {
    Audio* audio = object().scene() ? object().scene()->platform().audio : nullptr;
    return audio && voice_ && audio->is_playing(voice_);
}

void AudioSource::start() {
    if (play_on_awake) play();
}

}  // namespace engine

namespace engine {

SpritePtr make_emoji_sprite(std::string name, std::string emoji) {
    auto s = std::make_shared<Sprite>();
    s->name = std::move(name);
    s->emoji = std::move(emoji);
    return s;
}

}  // namespace engine
