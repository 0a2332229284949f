/*
 * Turns UTF-8 strings into measured lines and then into RGBA pixels, using SDL_ttf for glyphs. A
 * string is decoded to code points, split into runs of plain text and of pictographs, wrapped and
 * measured in scaled pixels, and shrunk to a box where the style asks for it. The drawing
 * functions render such runs in white, tint them while blending onto a canvas, and copy the canvas
 * out as an image. All steps share the faces held by one Fonts object: text faces opened on demand
 * by size and weight, and a single emoji face whose glyphs are rescaled to the wanted height.
 * Those faces belong to Fonts, so a face pointer must not be used after it is destroyed.
 */
#include "engine_soft/text.hpp"

#include <SDL.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "text_surface.hpp"

namespace engine_soft {

// ---- UTF-8 ----

std::u32string decode_utf8(std::string_view s) {
    std::u32string out;
    // A code point takes at least one byte, so the byte count is an upper bound and the string
    // does not regrow.
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = s[i];
        int len = c < 0x80           ? 1
                  : (c >> 5) == 0x6  ? 2
                  : (c >> 4) == 0xE  ? 3
                  : (c >> 3) == 0x1E ? 4
                                     : 0;
        // A stray continuation byte, or a sequence running past the end, costs one byte and yields
        // one U+FFFD.
        if (len == 0 || i + len > s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The mask drops the length bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3
        // and 4. For E2 82 AC this leaves 2, and the two continuation bytes then give 0x82 and
        // 0x20AC.
        char32_t cp = len == 1 ? c : c & (0x7F >> len);
        bool good = true;
        for (int k = 1; k < len; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) {
                good = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Only the lead byte is skipped, so a valid character behind a broken sequence survives:
        // C3 41 decodes to U+FFFD and 'A'.
        if (!good) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// Picks the shortest form for the value and spreads its bits six at a time over the trailing
// bytes: 0x20AC becomes E2 82 AC, the reverse of decode_utf8.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// ---- Fonts ----

Fonts::Fonts(FontPaths paths) : paths_(std::move(paths)) {
    if (TTF_Init() != 0) {
        error_ = std::string("SDL_ttf: ") + TTF_GetError();
        return;
    }
    ttf_ = true;
    // The emoji face is opened at this one size; run_width and the drawing functions scale from
    // it. If it fails, error_ is set but construction goes on, and emoji_code_point then answers
    // false, so pictographs are treated as text.
    emoji_ = open(paths_.emoji, 109);
    if (emoji_) {
        emoji_height_ = TTF_FontHeight(emoji_);
    } else {
        error_ = "emoji font " + paths_.emoji + ": " + TTF_GetError();
    }
    // A trial open shows whether the regular font loads, which is what ok_ depends on. The face
    // stays cached in faces_.
    if (!text(28, false)) {
        error_ = "font " + paths_.regular + ": " + TTF_GetError();
        return;
    }
    ok_ = true;
}

// The order matters: faces must be closed before TTF_Quit, and the mappings go last because open
// faces read their font data straight from them. A cached face can be null when its open failed.
Fonts::~Fonts() {
    for (auto& [key, f] : faces_) {
        if (f) TTF_CloseFont(f);
    }
    if (emoji_) TTF_CloseFont(emoji_);
    if (ttf_) TTF_Quit();
    for (auto& [path, m] : mapped_) {
        if (m.data) ::munmap(const_cast<void*>(m.data), m.size);
    }
}

// Maps each font file once and opens every size of it from that shared memory. A failed mapping
// also leaves its entry in mapped_, so later calls go directly to TTF_OpenFont without trying
// again.
TTF_Font* Fonts::open(const std::string& path, int px) {
    auto [it, fresh] = mapped_.try_emplace(path);
    Mapped& m = it->second;
    if (fresh) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        // SDL_RWFromConstMem takes the size as an int, hence the upper limit, and mmap rejects a
        // length of zero.
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
            st.st_size <= INT_MAX) {
            void* at = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE,
                              fd, 0);
            if (at != MAP_FAILED) {
                m.data = at;
                m.size = static_cast<std::size_t>(st.st_size);
            }
        }
        // The mapping stays valid after its descriptor is closed.
        if (fd >= 0) ::close(fd);
    }
    if (!m.data) return TTF_OpenFont(path.c_str(), px);
    SDL_RWops* rw = SDL_RWFromConstMem(m.data, static_cast<int>(m.size));
    // The 1 hands rw over to SDL_ttf, which closes it with the font or on failure. Closing it does
    // not release the mapped memory, which stays with mapped_.
    return rw ? TTF_OpenFontRW(rw, 1, px) : nullptr;
}

// Returns the cached face for the clamped size and weight, opening it on first use. Failures are
// cached as null too, so a missing font is not reopened on each call. The caller must not close
// the result.
TTF_Font* Fonts::text(int px, bool bold) {
    if (!ttf_) return nullptr;
    px = std::clamp(px, 1, 1000);
    auto key = std::make_pair(px, bold);
    auto it = faces_.find(key);
    if (it != faces_.end()) return it->second;
    TTF_Font* f = open(bold ? paths_.bold : paths_.regular, px);
    // A missing bold font falls back to a separately opened regular face. Reusing the pointer
    // cached under the regular key would make the destructor close one face twice.
    if (!f && bold) f = open(paths_.regular, px);
    faces_[key] = f;
    return f;
}

namespace {

// Pictographs shown as emoji by default among the older symbol blocks.
bool emoji_presentation_bmp(char32_t c) {
    static constexpr std::pair<char32_t, char32_t> ranges[] = {
        {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
        {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
        {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
        {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
        {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
        {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
        {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}};
    for (auto [lo, hi] : ranges) {
        if (c >= lo && c <= hi) return true;
    }
    return false;
}

// Characters that may be drawn either as text or as a pictograph. The table in
// emoji_presentation_bmp is consulted only for characters accepted here, so a new entry there has
// to lie within these blocks.
bool symbol_block(char32_t c) {
    return (c >= 0x2300 && c <= 0x23FF) || (c >= 0x25A0 && c <= 0x27BF) ||
           (c >= 0x2B00 && c <= 0x2BFF) || c == 0x3030 || c == 0x303D || c == 0x3297 ||
           c == 0x3299 || c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049 || c == 0x2122 ||
           c == 0x2139 || (c >= 0x2194 && c <= 0x21AA);
}

// Joins the code point before it into one pictograph.
bool joiner(char32_t c) {
    // In order: the zero width joiner, the emoji variation selector, the enclosing keycap, the tag
    // characters and the skin tones. break_word uses the same test to avoid starting a line with
    // one of them.
    return c == 0x200D || c == 0xFE0F || c == 0x20E3 || (c >= 0xE0020 && c <= 0xE007F) ||
           (c >= 0x1F3FB && c <= 0x1F3FF);
}

}  // namespace

// Decides from one code point and its successor, with 0 standing for no successor. A lone '1' is
// text, but '1' followed by U+FE0F or U+20E3 starts a keycap.
bool Fonts::emoji_code_point(char32_t cp, char32_t next) const {
    if (!emoji_) return false;
    bool candidate = false;
    if (cp >= 0x1F000 && cp <= 0x1FAFF) {
        candidate = true;
    } else if (symbol_block(cp)) {
        // Text presentation unless asked for (U+FE0F) or shown as emoji by default.
        candidate = next == 0xFE0F || emoji_presentation_bmp(cp);
    } else if ((cp >= '0' && cp <= '9') || cp == '#' || cp == '*') {
        candidate = next == 0xFE0F || next == 0x20E3;  // keycaps
    }
    // A pictograph the emoji font has no glyph for is left to the text font.
    return candidate && TTF_GlyphIsProvided32(emoji_, cp);
}

// ---- Layout ----

TextStyle style_of(const engine::Text& t) {
    // The initializers are positional, so their order must follow the field order of TextStyle.
    return {t.font_size, t.bold, t.wrap, t.best_fit, t.min_font_size};
}

namespace {

// Measures and breaks text in one face. It only borrows the fonts, and line_height is the height
// in pixels to which pictographs are scaled.
struct Measurer {
    Fonts& fonts;
    TTF_Font* font;
    float line_height;

    // Splits into runs of text and of pictographs.
    std::vector<TextRun> runs(std::string_view s) const {
        std::vector<TextRun> out;
        auto cps = decode_utf8(s);
        bool prev_emoji = false;
        for (std::size_t i = 0; i < cps.size(); ++i) {
            char32_t cp = cps[i];
            char32_t next = i + 1 < cps.size() ? cps[i + 1] : 0;
            bool emoji;
            // A joiner takes the kind of what it follows, so skin tones and selectors stay in the
            // pictograph's run and get shaped with it.
            if (joiner(cp) && !out.empty() && prev_emoji) {
                emoji = true;
            } else if (i > 0 && cps[i - 1] == 0x200D && prev_emoji) {
                // What follows a zero width joiner belongs to the same pictograph even if it is
                // text on its own: U+1F469 U+200D U+2695 stays one run, although U+2695 alone
                // would be text.
                emoji = true;
            } else {
                emoji = fonts.emoji_code_point(cp, next);
            }
            if (cp == 0xFE0F && !emoji) continue;  // nothing to draw as text
            // Neighbours of the same kind share a run; a new one starts only when the kind
            // changes. Position and width are filled in later by line().
            if (out.empty() || out.back().emoji != emoji) out.push_back({{}, emoji, 0, 0});
            append_utf8(out.back().text, cp);
            prev_emoji = emoji;
        }
        return out;
    }

    float run_width(const TextRun& r) const {
        int w = 0, h = 0;
        if (r.emoji) {
            if (!fonts.emoji() || TTF_SizeUTF8(fonts.emoji(), r.text.c_str(), &w, &h) != 0)
                return 0;
            return std::round(w * line_height / std::max(1, fonts.emoji_height()));
        }
        if (!font || TTF_SizeUTF8(font, r.text.c_str(), &w, &h) != 0) return 0;
        return static_cast<float>(w);
    }

    // Places the runs side by side: widths of 40 and 34 give x positions 0 and 40 and a line width
    // of 74.
    TextLine line(std::string_view s) const {
        TextLine l;
        l.runs = runs(s);
        for (auto& r : l.runs) {
            r.x = l.width;
            r.width = run_width(r);
            l.width += r.width;
        }
        return l;
    }

    float width(std::string_view s) const { return line(s).width; }

    // Greedy word wrap; a word wider than the line is broken between code points.
    void wrap(std::string_view para, float max_w, std::vector<TextLine>& out) const {
        // Consecutive spaces produce empty words, so joining the words again restores the spacing.
        // An empty paragraph produces one empty word and thus one empty line, which keeps blank
        // lines in the layout.
        std::vector<std::string_view> words;
        for (std::size_t start = 0;;) {
            auto sp = para.find(' ', start);
            words.push_back(para.substr(start, sp == std::string_view::npos ? sp : sp - start));
            if (sp == std::string_view::npos) break;
            start = sp + 1;
        }
        std::string cur;
        // Tells whether cur holds a word yet. Testing cur for emptiness would not do, because a
        // leading space makes the first word empty and that space would be lost.
        bool have = false;
        for (auto w : words) {
            if (have) {
                // The joined candidate is measured as a whole, since adding up word widths would
                // leave out the space.
                std::string cand = cur + " " + std::string(w);
                if (width(cand) <= max_w) {
                    cur = std::move(cand);
                    continue;
                }
                out.push_back(line(cur));
            }
            have = true;
            if (width(w) > max_w) {
                // The tail of the broken word stays in cur, so the next word can still join it on
                // the same line.
                break_word(std::string(w), max_w, out, cur);
            } else {
                cur = std::string(w);
            }
        }
        out.push_back(line(cur));
    }

    // Emits full lines of `word` and leaves the rest in `rest`.
    void break_word(const std::string& word, float max_w, std::vector<TextLine>& out,
                    std::string& rest) const {
        auto cps = decode_utf8(word);
        std::string cur;
        for (char32_t cp : cps) {
            std::string cand = cur;
            append_utf8(cand, cp);
            // The emptiness test gives each line at least one code point even when max_w is
            // narrower than a glyph. A joiner stays with the code point before it, even if the
            // line then runs over.
            if (!cur.empty() && width(cand) > max_w && !joiner(cp)) {
                out.push_back(line(cur));
                cur.clear();
                append_utf8(cur, cp);
            } else {
                cur = std::move(cand);
            }
        }
        rest = std::move(cur);
    }
};

// A UTF-8 lead byte or an ASCII one: where a code point starts.
bool starts_code_point(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
}

// Lays out the text at one fixed pixel size without checking whether it fits. Each line feed ends
// a paragraph, which is wrapped on its own or kept as one line.
TextLayout layout_at(Fonts& fonts, std::string_view whole, int px, bool bold, bool wrap,
                     float max_w) {
    TextLayout out;
    out.px = px;
    std::string_view shown = shown_part(whole);
    out.cut = shown.size() < whole.size();
    // Counts code points of the shown part only, so the ellipsis added below is not included.
    out.chars =
        static_cast<std::size_t>(std::count_if(shown.begin(), shown.end(), starts_code_point));
    // Owns the shortened text. The view below may point into it, so it has to live until the lines
    // are built.
    std::string cut_text;
    if (out.cut) cut_text = std::string(shown) + "\u2026";
    const std::string_view text = out.cut ? std::string_view(cut_text) : shown;
    TTF_Font* f = fonts.text(px, bold);
    // Without a face the result has no lines and no measured size, but px, cut and chars are set.
    if (!f) return out;
    out.line_height = static_cast<float>(TTF_FontHeight(f));
    out.line_skip = static_cast<float>(TTF_FontLineSkip(f));
    Measurer m{fonts, f, out.line_height};
    for (std::size_t start = 0;;) {
        auto nl = text.find('\n', start);
        auto para = text.substr(start, nl == std::string_view::npos ? nl : nl - start);
        // Drops the carriage return of a CRLF line end, which would otherwise be measured and
        // drawn.
        if (!para.empty() && para.back() == '\r') para.remove_suffix(1);
        if (wrap) {
            m.wrap(para, max_w, out.lines);
        } else {
            out.lines.push_back(m.line(para));
        }
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    for (auto& l : out.lines) out.width = std::max(out.width, l.width);
    if (!out.lines.empty()) {
        // The skip applies between lines only: three lines of height 30 with a skip of 34 take 30
        // + 2 * 34 = 98.
        out.height = out.line_height + (out.lines.size() - 1) * out.line_skip;
    }
    return out;
}

// Rounds to the nearest pixel, halves upward, and never below 1: size 15 at scale 1.5 is 22.5 and
// gives 23. At small scales neighbouring sizes can share a pixel size, as 11 and 12 do at 0.5.
int to_px(int size, float scale) {
    return std::max(1, static_cast<int>(std::lround(size * scale)));
}

}  // namespace

// Returns a view into the argument, cut just before the first code point past the limit, so no
// character is split. With a limit of 3, "abcde" gives "abc", while a text of exactly the limit
// comes back whole.
std::string_view shown_part(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (starts_code_point(text[i]) && count++ == kMaxLaidOutChars) return text.substr(0, i);
    }
    return text;
}

TextLayout layout_text(Fonts& fonts, std::string_view text, const TextStyle& style,
                       engine::Vec2 box, float scale) {
    // Written as a negation so that NaN is replaced as well as zero and negative scales.
    if (!(scale > 0)) scale = 1;
    float bw = box.x * scale, bh = box.y * scale;
    constexpr float slack = 0.5f;
    auto at = [&](int size) {
        TextLayout l = layout_at(fonts, text, to_px(size, scale), style.bold, style.wrap, bw);
        // size stays in the style's unscaled units, while px holds the scaled pixel size.
        l.size = size;
        l.fits = l.width <= bw + slack && l.height <= bh + slack;
        return l;
    };
    int hi = std::max(1, style.font_size);
    TextLayout best = at(hi);
    // Capping the minimum at hi keeps the range valid when the style's minimum exceeds its font
    // size.
    int lo = std::max(1, std::min(style.min_font_size, hi));
    if (best.fits || !style.best_fit || lo == hi) return best;
    // Largest size that fits, assuming smaller text never needs more room.
    // Text grows about in proportion to its size, so the overflow of the
    // largest one gives a guess, mostly right or one off: checked with its
    // neighbour, it saves opening and filling the sizes a plain search tries.
    const float ratio = std::min(best.width > 0 ? (bw + slack) / best.width : 1.0f,
                                 best.height > 0 ? (bh + slack) / best.height : 1.0f);
    // The upper bound is hi - 1 because hi has already failed. With hi 40, a width of 200, a box
    // 99.5 wide and enough height, the ratio is 100 / 200 and the guess 20. If 20 fits and 21 does
    // not, three layouts settle it.
    const int guess = std::clamp(static_cast<int>(static_cast<float>(hi) * ratio), lo, hi - 1);
    int a = 0, b = -1;  // the sizes still open
    if (TextLayout g = at(guess); g.fits) {
        best = std::move(g);
        if (guess + 1 >= hi) return best;
        TextLayout up = at(guess + 1);
        if (!up.fits) return best;
        best = std::move(up);
        a = guess + 2;
        b = hi - 1;
    } else {
        // Nothing smaller is allowed, so the overflowing layout is returned with fits false.
        if (guess == lo) return g;
        TextLayout down = at(guess - 1);
        if (down.fits) return down;
        if (guess - 1 == lo) return down;
        // The minimum is tried before searching, so that best holds a fitting layout once the loop
        // starts.
        TextLayout smallest = at(lo);
        if (!smallest.fits) return smallest;
        best = std::move(smallest);
        a = lo + 1;
        b = guess - 2;
    }
    // Binary search in which best always fits, sizes above b are taken as too large, and sizes
    // below a are no better than best. The range shrinks each round, and the last fitting layout
    // wins.
    while (a <= b) {
        int mid = (a + b) / 2;
        TextLayout l = at(mid);
        if (l.fits) {
            best = std::move(l);
            a = mid + 1;
        } else {
            b = mid - 1;
        }
    }
    return best;
}

// Lays out without wrapping, so the zero width is not used. No box is involved: fits is not set
// here, and size equals px. Line feeds still start new lines.
TextLayout layout_line(Fonts& fonts, std::string_view text, int px, bool bold) {
    TextLayout l = layout_at(fonts, text, px, bold, false, 0);
    l.size = px;
    return l;
}

// ---- Pixels ----

void resample_rgba(const std::uint8_t* src, int sw, int sh, int sp, std::uint8_t* dst, int dw,
                   int dh, int dp) {
    // Strides sp and dp are in bytes and may include row padding. With an empty source or target,
    // dst is left untouched.
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    auto px = [&](int x, int y) { return src + static_cast<std::size_t>(y) * sp + x * 4; };
    // Averaging is used only if neither axis grows; stretching even one of them takes the bilinear
    // path.
    if (dw <= sw && dh <= sh) {
        // Area average in premultiplied alpha, so transparent edges do not darken.
        float fx = static_cast<float>(sw) / dw, fy = static_cast<float>(sh) / dh;
        for (int y = 0; y < dh; ++y) {
            float y0 = y * fy, y1 = y0 + fy;
            for (int x = 0; x < dw; ++x) {
                // The source span this pixel covers. Going from 5 columns to 2, pixel 0 covers 0
                // to 2.5: columns 0 and 1 count fully and column 2 by half.
                float x0 = x * fx, x1 = x0 + fx;
                float acc[4] = {0, 0, 0, 0}, total = 0;
                for (int sy = static_cast<int>(y0);
                     sy < std::min(sh, static_cast<int>(std::ceil(y1))); ++sy) {
                    float wy = std::min(y1, sy + 1.0f) - std::max(y0, static_cast<float>(sy));
                    for (int sx = static_cast<int>(x0);
                         sx < std::min(sw, static_cast<int>(std::ceil(x1))); ++sx) {
                        float w =
                            wy * (std::min(x1, sx + 1.0f) - std::max(x0, static_cast<float>(sx)));
                        const std::uint8_t* p = px(sx, sy);
                        // Weighting colour by alpha and dividing by the alpha sum later returns it
                        // to straight alpha. Opaque red averaged evenly with a transparent pixel
                        // keeps red at 255 and gets alpha 128.
                        float a = p[3] * w;
                        acc[0] += p[0] * a;
                        acc[1] += p[1] * a;
                        acc[2] += p[2] * a;
                        acc[3] += a;
                        total += w;
                    }
                }
                std::uint8_t* o = dst + static_cast<std::size_t>(y) * dp + x * 4;
                // Fully transparent areas have no colour to recover, and the division below would
                // be by zero.
                if (acc[3] <= 0 || total <= 0) {
                    o[0] = o[1] = o[2] = o[3] = 0;
                    continue;
                }
                for (int k = 0; k < 3; ++k) {
                    o[k] = static_cast<std::uint8_t>(std::clamp(acc[k] / acc[3], 0.0f, 255.0f));
                }
                o[3] = static_cast<std::uint8_t>(std::clamp(acc[3] / total + 0.5f, 0.0f, 255.0f));
            }
        }
        return;
    }
    // Bilinear in premultiplied alpha.
    for (int y = 0; y < dh; ++y) {
        // Maps pixel centres to pixel centres and clamps at the borders. From 2 rows to 4 the
        // positions are 0, 0.25, 0.75 and 1.
        float sy = std::clamp((y + 0.5f) * sh / dh - 0.5f, 0.0f, sh - 1.0f);
        int y0 = static_cast<int>(sy), y1 = std::min(sh - 1, y0 + 1);
        float ty = sy - y0;
        for (int x = 0; x < dw; ++x) {
            float sx = std::clamp((x + 0.5f) * sw / dw - 0.5f, 0.0f, sw - 1.0f);
            int x0 = static_cast<int>(sx), x1 = std::min(sw - 1, x0 + 1);
            float tx = sx - x0;
            float acc[4] = {0, 0, 0, 0};
            const std::uint8_t* q[4] = {px(x0, y0), px(x1, y0), px(x0, y1), px(x1, y1)};
            float w[4] = {(1 - tx) * (1 - ty), tx * (1 - ty), (1 - tx) * ty, tx * ty};
            for (int k = 0; k < 4; ++k) {
                float a = q[k][3] * w[k];
                acc[0] += q[k][0] * a;
                acc[1] += q[k][1] * a;
                acc[2] += q[k][2] * a;
                acc[3] += a;
            }
            std::uint8_t* o = dst + static_cast<std::size_t>(y) * dp + x * 4;
            if (acc[3] <= 0) {
                o[0] = o[1] = o[2] = o[3] = 0;
                continue;
            }
            for (int k = 0; k < 3; ++k) {
                o[k] = static_cast<std::uint8_t>(std::clamp(acc[k] / acc[3], 0.0f, 255.0f));
            }
            // The four weights sum to 1, so alpha needs no division by a total here.
            o[3] = static_cast<std::uint8_t>(std::clamp(acc[3] + 0.5f, 0.0f, 255.0f));
        }
    }
}

namespace {

// Straight-alpha "over" of `src` onto `dst` at (x, y), both RGBA32, tinting
// the source by `tint`.
void blend_into(SDL_Surface* dst, const SDL_Surface* src, int x, int y, engine::Color tint) {
    // Parts that fall outside dst are skipped, so x and y may be negative. Both surfaces are
    // indexed as four bytes per pixel.
    for (int sy = 0; sy < src->h; ++sy) {
        int dy = y + sy;
        if (dy < 0 || dy >= dst->h) continue;
        auto* s = static_cast<const std::uint8_t*>(src->pixels) + sy * src->pitch;
        auto* d = static_cast<std::uint8_t*>(dst->pixels) + dy * dst->pitch;
        for (int sx = 0; sx < src->w; ++sx) {
            int dx = x + sx;
            if (dx < 0 || dx >= dst->w) continue;
            const std::uint8_t* p = s + sx * 4;
            std::uint8_t* o = d + dx * 4;
            float sa = p[3] / 255.0f * tint.a;
            // Skipping invisible source pixels also keeps oa above zero for the division below.
            if (sa <= 0) continue;
            float da = o[3] / 255.0f;
            float oa = sa + da * (1 - sa);
            float c[3] = {p[0] * tint.r, p[1] * tint.g, p[2] * tint.b};
            for (int k = 0; k < 3; ++k) {
                o[k] = static_cast<std::uint8_t>(
                    std::clamp((c[k] * sa + o[k] * da * (1 - sa)) / oa, 0.0f, 255.0f));
            }
            o[3] = static_cast<std::uint8_t>(std::clamp(oa * 255.0f + 0.5f, 0.0f, 255.0f));
        }
    }
}

// Reverses the row order, so the top surface row becomes the last image row. Only w * 4 bytes of
// each row are copied, because the pitch may include padding.
engine::ImageRGBA surface_to_image(SDL_Surface* s) {
    engine::ImageRGBA img(s->w, s->h);
    std::size_t row = static_cast<std::size_t>(s->w) * 4;
    for (int y = 0; y < s->h; ++y) {
        std::memcpy(&img.pixels[static_cast<std::size_t>(s->h - 1 - y) * row],
                    static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch, row);
    }
    return img;
}

}  // namespace

// Renders one run in white so that blend_into can colour it by multiplication. Text keeps the size
// SDL_ttf gives it, while pictographs are scaled to line_height with their proportions kept.
// Returns null for an empty run or on failure.
SurfacePtr render_run_surface(Fonts& fonts, const TextRun& run, int px, bool bold,
                              int line_height) {
    if (run.text.empty()) return nullptr;
    SDL_Color white{255, 255, 255, 255};
    TTF_Font* f = run.emoji ? fonts.emoji() : fonts.text(px, bold);
    if (!f) return nullptr;
    SDL_Surface* raw = TTF_RenderUTF8_Blended(f, run.text.c_str(), white);
    if (!raw) return nullptr;
    // The pixel loops index bytes as R, G, B, A, so the surface is converted to that layout first.
    SurfacePtr s(SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0));
    SDL_FreeSurface(raw);
    if (!s || !run.emoji) return s;
    int h = std::max(1, line_height);
    int w = std::max(1, static_cast<int>(std::lround(s->w * static_cast<float>(h) / s->h)));
    SurfacePtr scaled(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!scaled) return nullptr;
    resample_rgba(static_cast<const std::uint8_t*>(s->pixels), s->w, s->h, s->pitch,
                  static_cast<std::uint8_t*>(scaled->pixels), w, h, scaled->pitch);
    return scaled;
}

// Draws the first line in the regular weight on a canvas as wide as the layout. Returns an empty
// image if there is nothing to draw or the canvas cannot be created; a run that fails to render is
// left out.
engine::ImageRGBA rasterize_text(Fonts& fonts, std::string_view text, int px, engine::Color color) {
    if (px <= 0 || text.empty()) return {};
    TextLayout l = layout_line(fonts, text, px, false);
    if (l.lines.empty() || l.width <= 0) return {};
    int w = static_cast<int>(std::ceil(l.width)), h = static_cast<int>(std::ceil(l.line_height));
    SurfacePtr canvas(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    if (!canvas) return {};
    // blend_into mixes with what the canvas already holds, so it must start transparent.
    SDL_memset(canvas->pixels, 0, static_cast<std::size_t>(canvas->pitch) * h);
    for (auto& run : l.lines[0].runs) {
        SurfacePtr s = render_run_surface(fonts, run, px, false, h);
        if (!s) continue;
        // Pictographs keep their own colours and take only the opacity of the requested colour.
        engine::Color tint = run.emoji ? engine::Color{1, 1, 1, color.a} : color;
        blend_into(canvas.get(), s.get(), static_cast<int>(run.x), 0, tint);
    }
    return surface_to_image(canvas.get());
}

// Draws the whole string with the emoji face, without splitting it into runs, and centres it on a
// transparent square with sides of size pixels.
engine::ImageRGBA rasterize_emoji(Fonts& fonts, std::string_view emoji, int size) {
    if (size <= 0 || emoji.empty() || !fonts.emoji()) return {};
    TextRun run{std::string(emoji), true, 0, 0};
    SDL_Color white{255, 255, 255, 255};
    SDL_Surface* raw = TTF_RenderUTF8_Blended(fonts.emoji(), run.text.c_str(), white);
    if (!raw) return {};
    SurfacePtr s(SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0));
    SDL_FreeSurface(raw);
    if (!s) return {};
    // The longer side fills the square: 136 by 128 at size 64 becomes 64 by 60, placed 2 pixels
    // down.
    float k = static_cast<float>(size) / std::max(s->w, s->h);
    int w = std::max(1, static_cast<int>(std::lround(s->w * k)));
    int h = std::max(1, static_cast<int>(std::lround(s->h * k)));
    SurfacePtr scaled(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    SurfacePtr canvas(SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32));
    if (!scaled || !canvas) return {};
    resample_rgba(static_cast<const std::uint8_t*>(s->pixels), s->w, s->h, s->pitch,
                  static_cast<std::uint8_t*>(scaled->pixels), w, h, scaled->pitch);
    SDL_memset(canvas->pixels, 0, static_cast<std::size_t>(canvas->pitch) * size);
    blend_into(canvas.get(), scaled.get(), (size - w) / 2, (size - h) / 2, engine::Color::white());
    return surface_to_image(canvas.get());
}

}  // namespace engine_soft
