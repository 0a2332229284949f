#pragma once
// Fonts and text layout: DejaVu Sans for text, Noto Color Emoji for
// pictographs, lines wrapped by words and shrunk to fit their box.
#include <SDL_ttf.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"

namespace engine_soft {

struct FontPaths {
    std::string regular = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    std::string emoji = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
};

// The open font faces, one per pixel size. Without SDL_ttf or a face the
// fonts are missing, text() gives nullptr and error() says why.
class Fonts {
  public:
    explicit Fonts(FontPaths paths = {});
    ~Fonts();
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const FontPaths& paths() const { return paths_; }
    TTF_Font* text(int px, bool bold);
    // The emoji font at its one bitmap strike; nullptr when it is missing.
    TTF_Font* emoji() const { return emoji_; }
    // Height of the emoji strike in pixels.
    int emoji_height() const { return emoji_height_; }
    // Whether the emoji font draws this code point (given what follows it).
    bool emoji_code_point(char32_t cp, char32_t next) const;

  private:
    // A font file mapped into memory: each size opened from it reads the
    // file's tables from memory, not with calls into the file.
    struct Mapped {
        const void* data = nullptr;
        std::size_t size = 0;
    };
    TTF_Font* open(const std::string& path, int px);
    FontPaths paths_;
    std::map<std::string, Mapped> mapped_;
    bool ok_ = false;
    bool ttf_ = false;
    std::string error_;
    TTF_Font* emoji_ = nullptr;
    int emoji_height_ = 0;
    std::map<std::pair<int, bool>, TTF_Font*> faces_;
};

struct TextRun {
    std::string text;
    bool emoji = false;
    float x = 0;  // pixels from the line's start
    float width = 0;
};

struct TextLine {
    std::vector<TextRun> runs;
    float width = 0;
};

// A laid-out block of text in pixels.
struct TextLayout {
    int px = 0;    // font size in pixels
    int size = 0;  // font size in logical units
    float line_height = 0;
    float line_skip = 0;
    float width = 0, height = 0;
    std::vector<TextLine> lines;
    bool fits = true;       // inside the box it was laid out for
    std::size_t chars = 0;  // code points of the text laid out
    bool cut = false;       // the text went on past kMaxLaidOutChars (an ellipsis ends it)
};

// The most code points laid out for one label: no screen shows more, and laying out
// megabytes of stored text would stall frames for seconds.
inline constexpr std::size_t kMaxLaidOutChars = 4096;
// The part of `text` that is laid out: its first kMaxLaidOutChars code points.
std::string_view shown_part(std::string_view text);

struct TextStyle {
    int font_size = 28;
    bool bold = false;
    bool wrap = true;
    bool best_fit = true;
    int min_font_size = 14;
};

TextStyle style_of(const engine::Text& t);

// Lays out `text` (its shown_part) for a box of `box` logical units drawn at
// `scale` pixels per unit: wrapped when asked, and with best fit the largest
// size from font_size down to min_font_size that fits the box.
TextLayout layout_text(Fonts& fonts, std::string_view text, const TextStyle& style,
                       engine::Vec2 box, float scale);
// One line at `px` pixels, no wrapping (the shown_part of `text`).
TextLayout layout_line(Fonts& fonts, std::string_view text, int px, bool bold);

// Code points of UTF-8 text; malformed bytes come out as U+FFFD.
std::u32string decode_utf8(std::string_view s);
void append_utf8(std::string& out, char32_t cp);

// Text (emoji in their own colours, the rest in `color`) drawn into an image
// `px` pixels high, as wide as the line, rows bottom-up. Empty when nothing
// can be drawn.
engine::ImageRGBA rasterize_text(Fonts& fonts, std::string_view text, int px,
                                 engine::Color color = engine::Color::white());
// A pictograph scaled to fit a square of `size` pixels, centred.
engine::ImageRGBA rasterize_emoji(Fonts& fonts, std::string_view emoji, int size);

// Resamples RGBA8 pixels (straight alpha, any row order) to a new size,
// averaging when shrinking and interpolating when growing.
void resample_rgba(const std::uint8_t* src, int sw, int sh, int src_pitch, std::uint8_t* dst,
                   int dw, int dh, int dst_pitch);

}  // namespace engine_soft
