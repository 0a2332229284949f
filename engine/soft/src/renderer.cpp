#include "engine_soft/renderer.hpp"

#include "engine_soft/kinds.hpp"
#include "painter.hpp"

namespace engine_soft {

SDL_Rect letterbox(int out_w, int out_h, Vec2 logical) {
    if (out_w <= 0 || out_h <= 0 || logical.x <= 0 || logical.y <= 0) return {0, 0, 0, 0};
    float s = std::min(out_w / logical.x, out_h / logical.y);
    int w = std::clamp(static_cast<int>(std::lround(logical.x * s)), 1, out_w);
    int h = std::clamp(static_cast<int>(std::lround(logical.y * s)), 1, out_h);
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

struct Renderer::Impl : Painter {
    Impl(Canvas& c, Fonts& f) : Painter(c, f) {}

    // ---- the selection ring ----
    //
    // The frame puts the selected object (keyboard and gamepad focus) after
    // its siblings and a little larger; here two outlines follow its
    // subtree: a dark band and a light one inside it, which stand out on a
    // face and on the screen of any colour. Their objects live as long as
    // the renderer, so a ring that stays costs nothing from frame to frame.
    std::shared_ptr<Object> ring_edge = ring_object("selection_edge");
    std::shared_ptr<Object> ring_band = ring_object("selection_ring");
    Frame ringed;
    const Frame* ring_source = nullptr;  // the frame find_damage was given
    const Frame* ring_frame = nullptr;   // and the one it measured

    static std::shared_ptr<Object> ring_object(std::string name) {
        auto o = std::make_shared<Object>(nullptr, std::move(name));
        o->add_component<Image>().raycast_target = false;
        return o;
    }

    // The corner radius of a control's face, in its layout units.
    static float face_radius(const FrameItem& it) {
        const Object& o = *it.object;
        const Image* face = nullptr;
        if (auto* b = o.get_component<engine::Button>()) {
            if (b->corner_radius >= 0) return b->corner_radius;
            face = b->target_image.get();
        } else if (auto* in = o.get_component<engine::InputField>()) {
            face = in->target_image.get();
        }
        if (!face) face = o.get_component<Image>();
        if (face && face->corner_radius > 0) return face->corner_radius;
        const Rect& r = it.rect;
        // A square face without a radius of its own is most often a disc.
        if (std::fabs(r.w - r.h) <= 0.05f * std::max(r.w, r.h)) return std::min(r.w, r.h) * 0.5f;
        return std::min({12.0f, r.w * 0.5f, r.h * 0.5f});
    }

    // `frame`, or a copy of it with the ring of the scene's selected object.
    const Frame& with_ring(const engine::Scene& scene, const Frame& frame) {
        ring_source = &frame;
        ring_frame = &frame;
        const Object* sel = scene.selected();
        const FrameItem* found = sel ? frame.find(sel) : nullptr;
        if (!found) return frame;
        const FrameItem& it = *found;
        const int s = static_cast<int>(found - frame.items.data());
        const int at = it.end;  // just after the selected subtree
        // Screen units to one layout unit of the selected object.
        const float k = std::sqrt(std::fabs(it.xform.a * it.xform.d - it.xform.b * it.xform.c));
        const Rect b = screen_bounds(it);
        std::optional<Rect> room = Rect{0, 0, frame.screen.x, frame.screen.y};
        if (it.clip) room = intersect(*it.clip, *room);
        if (!room || !(k > 1e-4f) || !std::isfinite(k) || !(b.w > 0) || !(b.h > 0)) return frame;
        const float edge = style->selection_edge_width, band = style->selection_ring_width;
        const float whole = 2 * edge + band;
        // Around the face where its clip and the screen leave room, else over
        // its edge: a ring cut off shows less than one drawn inside.
        const float out = std::clamp(std::min({b.x - room->x, room->x + room->w - (b.x + b.w),
                                               b.y - room->y, room->y + room->h - (b.y + b.h)}),
                                     0.0f, whole);
        const float radius = std::min({face_radius(it), it.rect.w * 0.5f, it.rect.h * 0.5f});
        auto ring = [&](Object& o, float grow, float thick, Color col) {
            auto* img = o.get_component<Image>();
            const float g = grow / k;
            img->color = col;
            img->outline = thick / k;
            img->corner_radius = std::max(0.0f, radius + g);
            FrameItem ri = it;
            ri.object = &o;
            ri.rect = {it.rect.x - g, it.rect.y - g, it.rect.w + 2 * g, it.rect.h + 2 * g};
            return ri;
        };
        const std::size_t n = frame.items.size();
        ringed.screen = frame.screen;
        ringed.items.clear();
        ringed.items.reserve(n + 2);
        ringed.items.insert(ringed.items.end(), frame.items.begin(), frame.items.begin() + at);
        ringed.items.push_back(ring(*ring_edge, out, whole, style->selection_edge));
        ringed.items.push_back(ring(*ring_band, out - edge, band, style->selection_ring));
        ringed.items.insert(ringed.items.end(), frame.items.begin() + at, frame.items.end());
        for (int i = 0; i < static_cast<int>(ringed.items.size()); ++i) {
            FrameItem& x = ringed.items[static_cast<std::size_t>(i)];
            if (i == at || i == at + 1) {
                x.end = i + 1;
            } else if (i > at + 1) {
                if (x.parent >= at) x.parent += 2;
                x.end += 2;
            } else if (i < s && x.end > s) {
                x.end += 2;  // holds the selected object, and now its ring
            }
        }
        ring_frame = &ringed;
        return ringed;
    }

    void draw_item(const FrameItem& it) {
        // A rectangle gone wild (not a number, or far off any screen) draws nothing.
        constexpr float far = 1e6f;
        const Rect& r = it.rect;
        Rect b = screen_bounds(it);
        for (float v : {r.x, r.y, r.w, r.h, b.x, b.y, b.w, b.h}) {
            if (!std::isfinite(v) || std::fabs(v) > far) return;
        }
        set_clip(it.clip);
        if (clip_empty) return;
        if (clip) {
            // Far outside the scroll view: nothing of it shows.
            constexpr float margin = 64;
            Rect b = screen_bounds(it);
            if (!intersect({b.x - margin, b.y - margin, b.w + 2 * margin, b.h + 2 * margin},
                           *clip)) {
                return;
            }
        }
        ++stats->items;
        for (auto& comp : it.object->components()) {
            if (comp->enabled) kind_row(comp->widget_kind()).paint(*this, it, *comp);
        }
    }

    void gather(const Frame& frame, const Object* sel) {
        tints.clear();
        fields.clear();
        overlays.clear();
        selected = sel;
        for (const FrameItem& it : frame.items) {
            for (auto& comp : it.object->components()) {
                if (comp->enabled) kind_row(comp->widget_kind()).gather(*this, it, *comp);
            }
        }
        tints.seal();
        fields.seal();
    }

    // ---- what changed since the last frame ----

    // Where an item's drawing can land, in output pixels: its box; for an
    // outline alone, its corners and sides; for a line, its segments'
    // boxes; and the rectangle it covers with an opaque colour, if any,
    // below which nothing shows.
    struct Ink {
        SDL_Rect box{};
        std::array<SDL_Rect, 8> sides{};
        int nsides = 0;
        SDL_Rect cover{};
    };
    struct Seen {
        std::uint64_t sig = 0;
        std::uint64_t changed = 0;  // generation of its last change
        std::uint64_t seen = 0;     // generation it was last in
        int index = 0;
        Ink ink;
    };
    std::unordered_map<const Object*, Seen> seen;
    std::vector<Ink> inks;               // this frame's, by item
    std::vector<std::uint64_t> changed;  // this frame's, by item
    std::vector<SDL_Rect> damage;
    // The pictures of the frame before, alive until this one is compared, so
    // that no new picture takes the address of one that went.
    std::vector<std::shared_ptr<const void>> kept;
    std::uint64_t gen = 0;
    bool everything = true;  // the next frame draws all of the viewport
    SDL_Rect last_vp{};
    Vec2 last_screen;
    std::uint64_t last_style = 0;

    std::uint64_t signature(const FrameItem& it, const Object* before) {
        Fingerprint k;
        k.p(before);
        k.r(it.rect);
        for (float v : {it.xform.a, it.xform.b, it.xform.c, it.xform.d, it.xform.e, it.xform.f})
            k.f(v);
        k.u(it.clip.has_value());
        if (it.clip) k.r(*it.clip);
        for (auto& comp : it.object->components()) {
            if (comp->enabled) kind_row(comp->widget_kind()).fingerprint(*this, k, *comp);
        }
        return k.h;
    }

    // Logical rectangle to the output pixels it may touch, with a margin for
    // smoothed edges, inside the viewport.
    SDL_Rect ink_pixels(const Rect& r, float margin_px = 2) const {
        Vec2 p0 = base.apply({r.x, r.y + r.h}), p1 = base.apply({r.x + r.w, r.y});
        auto lim = [](float v, int lo, int hi) {
            if (!(v == v)) return lo;
            return static_cast<int>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
        };
        int x0 = lim(std::floor(std::min(p0.x, p1.x) - margin_px), vp.x, vp.x + vp.w);
        int x1 = lim(std::ceil(std::max(p0.x, p1.x) + margin_px), vp.x, vp.x + vp.w);
        int y0 = lim(std::floor(std::min(p0.y, p1.y) - margin_px), vp.y, vp.y + vp.h);
        int y1 = lim(std::ceil(std::max(p0.y, p1.y) + margin_px), vp.y, vp.y + vp.h);
        return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
    }

    Ink ink_of(const FrameItem& it) {
        Ink ink;
        const Rect& rc = it.rect;
        for (float v : {rc.x, rc.y, rc.w, rc.h, it.xform.e, it.xform.f}) {
            if (!std::isfinite(v) || std::fabs(v) > 1e6f) return ink;  // drawn as nothing
        }
        InkScan scan;
        for (auto& comp : it.object->components()) {
            if (comp->enabled) kind_row(comp->widget_kind()).ink(*this, scan, it, *comp);
        }
        if (scan.drawers == 0) return ink;
        SDL_Rect clip_px = it.clip ? clip_pixels(*it.clip) : vp;
        auto clipped = [&](SDL_Rect r) {
            SDL_Rect a{};
            if (!SDL_IntersectRect(&r, &clip_px, &a)) return SDL_Rect{};
            return a;
        };
        ink.box = scan.whole ? vp : clipped(ink_pixels(scan.box));
        if (scan.drawers == 1 && scan.pieces_set && !scan.whole) {
            // A ring or a line alone: only its pieces change when it does.
            for (int i = 0; i < scan.npieces; ++i) {
                SDL_Rect px = clipped(ink_pixels(scan.pieces[static_cast<std::size_t>(i)]));
                if (px.w > 0 && px.h > 0) ink.sides[ink.nsides++] = px;
            }
            if (ink.nsides == 0) ink.box = {};
        }
        if (scan.covers == 1 && scan.has_cover) ink.cover = clipped(scan.cover);
        return ink;
    }

    static bool meets(const SDL_Rect& a, const SDL_Rect& b) {
        return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w &&
               a.y < b.y + b.h && b.y < a.y + a.h;
    }
    static bool meets(const Ink& ink, const SDL_Rect& r) {
        if (ink.nsides == 0) return meets(ink.box, r);
        for (int i = 0; i < ink.nsides; ++i) {
            if (meets(ink.sides[i], r)) return true;
        }
        return false;
    }
    static bool holds(const SDL_Rect& outer, const SDL_Rect& inner) {
        return outer.w > 0 && outer.h > 0 && inner.x >= outer.x && inner.y >= outer.y &&
               inner.x + inner.w <= outer.x + outer.w && inner.y + inner.h <= outer.y + outer.h;
    }
    static std::int64_t area(const SDL_Rect& r) { return static_cast<std::int64_t>(r.w) * r.h; }
    static SDL_Rect unite(const SDL_Rect& a, const SDL_Rect& b) {
        SDL_Rect u;
        SDL_UnionRect(&a, &b, &u);
        return u;
    }

    // Few rectangles: two that take little more room together than apart
    // become one (the sides of a ring stay four).
    void add_damage(SDL_Rect r) {
        SDL_Rect a;
        if (r.w <= 0 || r.h <= 0 || !SDL_IntersectRect(&r, &vp, &a)) return;
        r = a;
        for (bool merged = true; merged;) {
            merged = false;
            for (std::size_t i = 0; i < damage.size(); ++i) {
                SDL_Rect u = unite(damage[i], r);
                if (area(u) <= (area(damage[i]) + area(r)) * 9 / 8) {
                    r = u;
                    damage.erase(damage.begin() + static_cast<std::ptrdiff_t>(i));
                    merged = true;
                    break;
                }
            }
        }
        damage.push_back(r);
        constexpr std::size_t kMost = 12;
        while (damage.size() > kMost) {
            std::size_t bi = 0, bj = 1;
            std::int64_t best = -1;
            for (std::size_t i = 0; i < damage.size(); ++i) {
                for (std::size_t j = i + 1; j < damage.size(); ++j) {
                    std::int64_t grow =
                        area(unite(damage[i], damage[j])) - area(damage[i]) - area(damage[j]);
                    if (best < 0 || grow < best) {
                        best = grow;
                        bi = i;
                        bj = j;
                    }
                }
            }
            damage[bi] = unite(damage[bi], damage[bj]);
            damage.erase(damage.begin() + static_cast<std::ptrdiff_t>(bj));
        }
    }
    void add_damage(const Ink& ink) {
        if (ink.nsides == 0) {
            add_damage(ink.box);
        } else {
            for (int i = 0; i < ink.nsides; ++i) add_damage(ink.sides[i]);
        }
    }

    std::uint64_t style_hash() const {
        Fingerprint k;
        k.c(style->background);
        k.c(style->shadow);
        k.f(style->shadow_blur);
        k.f(style->shadow_offset.x);
        k.f(style->shadow_offset.y);
        k.c(style->list_panel);
        k.c(style->list_highlight);
        k.c(style->selection_ring);
        k.c(style->selection_edge);
        k.f(style->selection_ring_width);
        k.f(style->selection_edge_width);
        return k.h;
    }

    // Sets up the output for `frame`; false when there is nothing to draw on.
    bool begin(const engine::Scene& scene, const Frame& frame, SDL_Rect viewport) {
        time = scene.time();
        screen = frame.screen;
        screen_rect = {0, 0, frame.screen.x, frame.screen.y};
        vp = viewport;
        scale = frame.screen.x > 0 ? vp.w / frame.screen.x : 1;
        if (!(scale > 0)) return false;
        base = {scale, 0, 0, -scale, static_cast<float>(vp.x), vp.y + frame.screen.y * scale};
        return true;
    }

    void find_damage(const engine::Scene& scene, const Frame& frame) {
        ++gen;
        damage.clear();
        rebuilds.clear();
        gather(frame, scene.selected());
        Fingerprint sel;
        sel.p(scene.selected());
        scene_selected_hash = sel.h;
        const std::uint64_t sh = style_hash();
        // Where things land in pixels depends on these; an item that did not
        // change keeps its ink otherwise.
        const bool moved_all =
            !(vp.x == last_vp.x && vp.y == last_vp.y && vp.w == last_vp.w && vp.h == last_vp.h) ||
            !(screen == last_screen) || sh != last_style;
        if (moved_all) everything = true;
        last_vp = vp;
        last_screen = screen;
        last_style = sh;

        kept.swap(keep);
        keep.clear();
        const std::size_t n = frame.items.size();
        inks.resize(n);
        changed.resize(n);
        order.resize(n);
        changes.clear();
        const Object* before = nullptr;
        for (std::size_t i = 0; i < n; ++i) {
            const FrameItem& it = frame.items[i];
            const std::uint64_t sig = signature(it, before);
            auto [e, fresh] = seen.try_emplace(it.object);
            Seen& s = e->second;
            inks[i] = fresh || moved_all || s.sig != sig ? ink_of(it) : s.ink;
            if (fresh || s.sig != sig) {
                if (!fresh) add_damage(s.ink);
                add_damage(inks[i]);
                s.changed = gen;
                changes.push_back({static_cast<int>(i), fresh ? -1 : s.index, s.ink});
            }
            s.sig = sig;
            s.ink = inks[i];
            s.seen = gen;
            s.index = static_cast<int>(i);
            changed[i] = s.changed;
            order[i] = it.object;
            before = it.object;
        }
        for (auto it = seen.begin(); it != seen.end();) {
            if (it->second.seen != gen) {
                add_damage(it->second.ink);
                changes.push_back({-1, it->second.index, it->second.ink});
                it = seen.erase(it);
            } else {
                ++it;
            }
        }
        kept.clear();
        unstable.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (changed[i] + kSettle > gen && has_ink(inks[i])) {
                unstable.push_back(static_cast<int>(i));
            }
        }
        if (!everything && cv.keeps_pixels()) keep_layer(frame);
        prev_order.swap(order);
        if (everything) damage.assign(1, vp);
    }

    // ---- the cached layer ----
    //
    // A canvas that keeps its pixels keeps a second copy of the screen with
    // what stays still: at each pixel, every item below that pixel's level
    // drawn over the background. A level is the place of an anchor item in
    // this frame's order, held by a region of the screen; a pixel in no
    // region holds every item, one in several the lowest of their levels. A
    // damaged pixel is drawn from the copy and the items from its level up.
    // An item that changes where the copy holds it lowers the level there,
    // and the copy is drawn again from the bottom only where something above
    // it is held; what stopped moving is raised into the copy now and then.

    struct Region {
        SDL_Rect r{};
        std::weak_ptr<const Object> anchor;
        bool bottom = false;  // the copy holds nothing here
        int at = 0;           // the anchor's place this frame
        int was_at = 0;       // and the frame before
        int level(bool before) const { return bottom ? 0 : before ? was_at : at; }
    };
    // What a change did to the order: the item's place now (-1: gone),
    // before (-1: new) and its ink before.
    struct Change {
        int now, was;
        Ink ink;
    };
    // A piece whose copy is drawn again this frame, from the bottom (`from`
    // 0) or from the level it had; the pieces are disjoint.
    struct Rebuild {
        SDL_Rect r;
        int from;
    };
    using Piece = std::pair<SDL_Rect, std::int64_t>;
    std::vector<Region> regions;
    std::vector<Change> changes;
    std::vector<Rebuild> rebuilds;
    std::vector<const Object*> order, prev_order;
    std::vector<int> unstable;  // items with ink that changed within kSettle frames
    std::uint64_t last_raised = 0;
    std::vector<int> xs, ys;
    std::vector<SDL_Rect> cuts;
    std::vector<Piece> pieces, subs;
    std::vector<std::size_t> open, next_open;
    static constexpr std::uint64_t kSettle = 30;  // frames still before an item joins the copy
    static constexpr std::uint64_t kRegrow = 60;  // frames between two raises
    static constexpr std::size_t kMostRegions = 64;

    static bool has_ink(const Ink& ink) {
        return ink.nsides > 0 || (ink.box.w > 0 && ink.box.h > 0);
    }
    template <class F>
    static void each_rect(const Ink& ink, F&& f) {
        if (ink.nsides == 0) {
            if (ink.box.w > 0 && ink.box.h > 0) f(ink.box);
        } else {
            for (int i = 0; i < ink.nsides; ++i) f(ink.sides[i]);
        }
    }

    // The level over a piece that lies wholly inside or outside each region.
    static int level_of(const std::vector<Region>& in, const SDL_Rect& p, int top,
                        bool before = false) {
        int l = top;
        for (const Region& g : in) {
            if (holds(g.r, p)) l = std::min(l, g.level(before));
        }
        return l;
    }
    int level_of(const SDL_Rect& p, int top, bool before = false) const {
        return level_of(regions, p, top, before);
    }

    const std::vector<SDL_Rect>& region_rects() {
        cuts.clear();
        for (const Region& g : regions) cuts.push_back(g.r);
        return cuts;
    }

    // Cuts `r` along the edges of `cut` into cells that lie wholly inside or
    // outside each of them, keys each cell and joins neighbours of the same
    // key into pieces. Cells keyed below zero are left out.
    template <class Key>
    void split(const SDL_Rect& r, const std::vector<SDL_Rect>& cut, Key&& key,
               std::vector<Piece>& out) {
        out.clear();
        if (r.w <= 0 || r.h <= 0) return;
        xs.assign({r.x, r.x + r.w});
        ys.assign({r.y, r.y + r.h});
        for (const SDL_Rect& c : cut) {
            if (!meets(c, r)) continue;
            if (c.x > r.x) xs.push_back(c.x);
            if (c.x + c.w < r.x + r.w) xs.push_back(c.x + c.w);
            if (c.y > r.y) ys.push_back(c.y);
            if (c.y + c.h < r.y + r.h) ys.push_back(c.y + c.h);
        }
        std::sort(xs.begin(), xs.end());
        xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
        std::sort(ys.begin(), ys.end());
        ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
        // Runs of one key along each row of cells; a run the same as one
        // that ends just above it grows down instead.
        open.clear();
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            const int y0 = ys[j], h = ys[j + 1] - ys[j];
            next_open.clear();
            std::size_t i = 0;
            while (i + 1 < xs.size()) {
                const std::int64_t k = key(SDL_Rect{xs[i], y0, xs[i + 1] - xs[i], h});
                std::size_t e = i + 1;
                while (e + 1 < xs.size() && key(SDL_Rect{xs[e], y0, xs[e + 1] - xs[e], h}) == k)
                    ++e;
                const SDL_Rect run{xs[i], y0, xs[e] - xs[i], h};
                i = e;
                bool grown = false;
                for (std::size_t o : open) {
                    SDL_Rect& a = out[o].first;
                    if (out[o].second == k && a.x == run.x && a.w == run.w) {
                        a.h += h;
                        next_open.push_back(o);
                        grown = true;
                        break;
                    }
                }
                if (!grown) {
                    out.push_back({run, k});
                    next_open.push_back(out.size() - 1);
                }
            }
            open.swap(next_open);
        }
        std::erase_if(out, [](const Piece& p) { return p.second < 0; });
    }

    // What of `p` lies outside `h`: up to four rectangles.
    static void subtract(const SDL_Rect& p, const SDL_Rect& h, std::vector<SDL_Rect>& out) {
        SDL_Rect a;
        if (!SDL_IntersectRect(&p, &h, &a)) {
            out.push_back(p);
            return;
        }
        const int px1 = p.x + p.w, py1 = p.y + p.h, ax1 = a.x + a.w, ay1 = a.y + a.h;
        if (a.y > p.y) out.push_back({p.x, p.y, p.w, a.y - p.y});
        if (ay1 < py1) out.push_back({p.x, ay1, p.w, py1 - ay1});
        if (a.x > p.x) out.push_back({p.x, a.y, a.x - p.x, a.h});
        if (ax1 < px1) out.push_back({ax1, a.y, px1 - ax1, a.h});
    }

    void add_rebuild(const SDL_Rect& r, int from) {
        // Only what the pieces already there leave of it.
        std::vector<SDL_Rect> left{r}, next;
        for (const Rebuild& b : rebuilds) {
            next.clear();
            for (const SDL_Rect& p : left) subtract(p, b.r, next);
            left.swap(next);
            if (left.empty()) return;
        }
        for (const SDL_Rect& p : left) {
            rebuilds.push_back({p, from});
            add_damage(p);
        }
    }

    // Whether the copy may hold, inside `p`, an item placed from `from` up
    // to below `to` that did not change this frame (where one that did lay
    // in the copy, it is drawn again anyway).
    bool holds_between(const SDL_Rect& p, int from, int to) const {
        to = std::min(to, static_cast<int>(inks.size()));
        for (int j = std::max(from, 0); j < to; ++j) {
            if (changed[static_cast<std::size_t>(j)] != gen &&
                meets(inks[static_cast<std::size_t>(j)], p)) {
                return true;
            }
        }
        return false;
    }

    // Levels no higher than `at` (the place of `anchor`) over `r`; where the
    // copy holds something from there up, it is drawn again from the bottom.
    void lower(const SDL_Rect& r, const Object* anchor, int at) {
        if (r.w <= 0 || r.h <= 0) return;
        const int top = static_cast<int>(inks.size());
        split(
            r, region_rects(), [&](const SDL_Rect& c) { return level_of(c, top); }, pieces);
        for (const auto& [p, l] : pieces) {
            if (l > at && holds_between(p, at, static_cast<int>(l))) add_rebuild(p, 0);
        }
        add_region(r, anchor, at);
    }

    void add_region(const SDL_Rect& r, const Object* anchor, int at) {
        if (!anchor) return;  // the top: every item, as outside all regions
        for (const Region& g : regions) {
            if (holds(g.r, r) && g.level(false) <= at) return;
        }
        std::erase_if(regions,
                      [&](const Region& g) { return !g.bottom && g.at >= at && holds(r, g.r); });
        // A neighbour that takes little more room together becomes one with
        // it, when nothing held between their levels lies there (the tiles
        // of a running reel, the cells of a column).
        for (std::size_t i = 0; i < regions.size(); ++i) {
            const Region& g = regions[i];
            if (g.bottom) continue;
            const SDL_Rect u = unite(g.r, r);
            if (area(u) <= (area(g.r) + area(r)) * 9 / 8 &&
                !holds_between(u, std::min(g.at, at), std::max(g.at, at))) {
                auto a = g.at <= at ? g.anchor.lock() : std::shared_ptr<const Object>();
                const Object* low = a ? a.get() : anchor;
                const int lo = std::min(g.at, at);
                regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(i));
                return lower(u, low, lo);
            }
        }
        regions.push_back({r, anchor->weak_from_this(), false, at, at});
    }

    // The first item after place `was` of the frame before that is still
    // here, with its place now; none: -1.
    std::pair<const Object*, int> next_still_here(int was) const {
        for (std::size_t j = static_cast<std::size_t>(std::max(was, -1) + 1); j < prev_order.size();
             ++j) {
            auto f = seen.find(prev_order[j]);
            if (f != seen.end() && f->second.seen == gen) return {prev_order[j], f->second.index};
        }
        return {nullptr, -1};
    }

    // Anchors to their places this frame; one that went gives way to the
    // first item after it that is still here, none to the top.
    void place_anchors() {
        for (Region& g : regions) {
            g.was_at = g.at;
            if (g.bottom) continue;
            if (auto a = g.anchor.lock()) {
                auto f = seen.find(a.get());
                if (f != seen.end() && f->second.seen == gen) {
                    g.at = f->second.index;
                    continue;
                }
            }
            auto [o, at] = next_still_here(g.was_at);
            g.at = at;
            if (o) g.anchor = o->weak_from_this();
        }
        std::erase_if(regions, [](const Region& g) { return !g.bottom && g.at < 0; });
    }

    void drop_layer() {
        regions.assign(1, Region{vp, {}, true, 0, 0});
        rebuilds.clear();
    }

    void keep_layer(const Frame& frame) {
        const int was_top = static_cast<int>(prev_order.size());
        place_anchors();
        // Where the copy held what changed or went, it is drawn again from
        // the bottom, below the item's new place (or what followed it).
        std::vector<Region> added;
        for (const Change& c : changes) {
            if (c.was < 0) continue;
            const Object* anchor = nullptr;
            int at = c.now;
            if (c.now >= 0) {
                anchor = frame.items[static_cast<std::size_t>(c.now)].object;
            } else {
                std::tie(anchor, at) = next_still_here(c.was);
            }
            each_rect(c.ink, [&](const SDL_Rect& r) {
                split(
                    r, region_rects(),
                    [&](const SDL_Rect& p) { return level_of(p, was_top, true); }, pieces);
                bool held = false;
                for (const auto& [p, l] : pieces) {
                    if (l > c.was) {
                        add_rebuild(p, 0);
                        held = true;
                    }
                }
                if (held && anchor) added.push_back({r, anchor->weak_from_this(), false, at, at});
            });
        }
        for (const Region& g : added) add_region(g.r, g.anchor.lock().get(), g.at);
        // Where what changed or came lies now, the copy must not hold it.
        for (const Change& c : changes) {
            if (c.now < 0) continue;
            const Object* anchor = frame.items[static_cast<std::size_t>(c.now)].object;
            each_rect(inks[static_cast<std::size_t>(c.now)],
                      [&](const SDL_Rect& r) { lower(r, anchor, c.now); });
        }
        shrink_regions();
        if (gen - last_raised >= kRegrow) raise_layer(frame);
    }

    // What stopped moving goes into the copy: each region is drawn again
    // from its level up to whatever still moves over each part of it.
    void raise_layer(const Frame& frame) {
        last_raised = gen;
        const int top = static_cast<int>(frame.items.size());
        const std::int64_t span = top + 1;
        std::size_t count = regions.size();
        for (std::size_t gi = 0; gi < count;) {
            const Region g = regions[gi];
            // Held down by what still moves: nothing to raise.
            if (!g.bottom && changed[static_cast<std::size_t>(g.at)] + kSettle > gen) {
                ++gi;
                continue;
            }
            std::vector<Region> after = regions;
            after.erase(after.begin() + static_cast<std::ptrdiff_t>(gi));
            std::vector<Region> fresh;
            for (int u : unstable) {
                each_rect(inks[static_cast<std::size_t>(u)], [&](const SDL_Rect& r) {
                    SDL_Rect a;
                    if (!SDL_IntersectRect(&r, &g.r, &a)) return;
                    for (const Region& h : after) {
                        if (holds(h.r, a) && h.level(false) <= u) return;
                    }
                    const Object* o = frame.items[static_cast<std::size_t>(u)].object;
                    fresh.push_back({a, o->weak_from_this(), false, u, u});
                });
            }
            if (fresh.size() > kMostRegions / 4) {
                ++gi;
                continue;
            }
            after.insert(after.end(), fresh.begin(), fresh.end());
            cuts.clear();
            for (const Region& r : regions) cuts.push_back(r.r);
            for (const Region& r : fresh) cuts.push_back(r.r);
            split(
                g.r, cuts,
                [&](const SDL_Rect& c) {
                    return level_of(regions, c, top) * span + level_of(after, c, top);
                },
                pieces);
            bool rises = false;
            for (const auto& [p, k] : pieces) rises = rises || k / span != k % span;
            if (!rises) {
                ++gi;
                continue;
            }
            for (const auto& [p, k] : pieces) {
                const int was = static_cast<int>(k / span), now = static_cast<int>(k % span);
                if (now > was) add_rebuild(p, was);
                if (now < was) add_rebuild(p, 0);
            }
            regions.swap(after);
            --count;  // the fresh ones at the end are not looked at again
        }
        shrink_regions();
    }

    // Too many regions: the two that take least more room together become
    // one, at the lower level.
    void shrink_regions() {
        while (regions.size() > kMostRegions) {
            std::size_t bi = 0, bj = 1;
            std::int64_t best = -1;
            for (std::size_t i = 0; i < regions.size(); ++i) {
                for (std::size_t j = i + 1; j < regions.size(); ++j) {
                    const std::int64_t grow = area(unite(regions[i].r, regions[j].r)) -
                                              area(regions[i].r) - area(regions[j].r);
                    if (best < 0 || grow < best) {
                        best = grow;
                        bi = i;
                        bj = j;
                    }
                }
            }
            const Region a = regions[bi], b = regions[bj];
            regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(bj));
            regions.erase(regions.begin() + static_cast<std::ptrdiff_t>(bi));
            const SDL_Rect u = unite(a.r, b.r);
            if (a.bottom || b.bottom) {
                // The copy is not read at the bottom: nothing to draw again.
                std::erase_if(regions, [&](const Region& g) { return holds(u, g.r); });
                regions.push_back({u, {}, true, 0, 0});
                continue;
            }
            const Region& low = a.at <= b.at ? a : b;
            lower(u, low.anchor.lock().get(), low.at);
        }
    }

    // The last item at or after `from` whose opaque colour holds all of `r`.
    int cover_for(const SDL_Rect& r, int from) const {
        for (int i = static_cast<int>(inks.size()) - 1; i >= from; --i) {
            if (holds(inks[static_cast<std::size_t>(i)].cover, r)) return i;
        }
        return -1;
    }

    // Draws `r` from level `from` (over the copy, or the background at 0);
    // the copy of `r` is taken again below the item at `save_at`, when set.
    void draw_piece(const Frame& frame, const SDL_Rect& r, int from, int save_at) {
        set_limit(r);
        ++stats->rects;
        stats->pixels += area(r);
        const int n = static_cast<int>(frame.items.size());
        if (save_at == 0) save_at = -1;  // a copy of nothing is never read
        int start = from;
        const int cover = cover_for(r, from);
        if (cover >= 0 && (save_at < 0 || cover < save_at)) {
            start = cover;
        } else if (from == 0 || !cv.restore_layer(r)) {
            start = 0;
            cv.fill(r, to_sdl(style->background));
        }
        for (int i = start; i < n; ++i) {
            if (i == save_at) cv.save_layer(r);
            if (meets(inks[static_cast<std::size_t>(i)], r)) {
                draw_item(frame.items[static_cast<std::size_t>(i)]);
            }
        }
        if (save_at == n) cv.save_layer(r);
        set_clip(std::nullopt);
        if (!clip_empty) {
            for (auto [it, c] : overlays) kind_row(c->widget_kind()).overlay(*this, *it, *c);
        }
    }

    void draw_damage(const Frame& frame) {
        if (damage.empty()) return;
        const int top = static_cast<int>(frame.items.size());
        if (!cv.keeps_pixels()) {
            draw_piece(frame, vp, 0, -1);
        } else {
            if (everything) {
                // All of the viewport, with a new copy when little moves.
                drop_layer();
                raise_layer(frame);
                if (rebuilds.empty()) rebuilds.push_back({vp, 0});
            }
            for (const Rebuild& b : rebuilds) {
                split(
                    b.r, region_rects(), [&](const SDL_Rect& c) { return level_of(c, top); }, subs);
                for (const auto& [p, l] : subs) draw_piece(frame, p, b.from, static_cast<int>(l));
            }
            region_rects();
            const std::size_t nregions = cuts.size();
            for (const Rebuild& b : rebuilds) cuts.push_back(b.r);
            for (const SDL_Rect& d : damage) {
                split(
                    d, cuts,
                    [&](const SDL_Rect& c) -> std::int64_t {
                        for (std::size_t k = nregions; k < cuts.size(); ++k) {
                            if (holds(cuts[k], c)) return -1;
                        }
                        return level_of(c, top);
                    },
                    subs);
                for (const auto& [p, l] : subs) draw_piece(frame, p, static_cast<int>(l), -1);
            }
        }
        everything = false;
        rebuilds.clear();
        cv.set_clip(nullptr);
        clip.reset();
    }
};

Renderer::Renderer(std::unique_ptr<Canvas> canvas, Fonts& fonts)
    : own_(std::move(canvas)), canvas_(*own_), fonts_(fonts) {
    impl_ = std::make_unique<Impl>(canvas_, fonts);
}

Renderer::Renderer(Canvas& canvas, Fonts& fonts)
    : impl_(std::make_unique<Impl>(canvas, fonts)), canvas_(canvas), fonts_(fonts) {}

Renderer::~Renderer() = default;

void Renderer::clear_caches() {
    impl_->runs.clear();
    impl_->emojis.clear();
    impl_->pictures.clear();
    impl_->shapes.clear();
    impl_->layouts.clear();
}

void Renderer::invalidate() {
    impl_->everything = true;
}

namespace {

SDL_Rect viewport_of(const std::optional<SDL_Rect>& set, const Canvas& canvas) {
    if (set) return *set;
    int w = 0, h = 0;
    canvas.output_size(w, h);
    return {0, 0, w, h};
}

}  // namespace

const std::vector<SDL_Rect>& Renderer::find_damage(const engine::Scene& scene, const Frame& frame) {
    Impl& m = *impl_;
    stats_ = {};
    m.stats = &stats_;
    m.style = &style;
    m.ring_source = nullptr;
    if (!m.begin(scene, frame, viewport_of(viewport_, canvas_))) {
        m.damage.clear();
        return m.damage;
    }
    m.find_damage(scene, m.with_ring(scene, frame));
    return m.damage;
}

void Renderer::draw_damage(const engine::Scene& scene, const Frame& given) {
    Impl& m = *impl_;
    m.stats = &stats_;
    m.style = &style;
    // The frame as find_damage measured it, with the selection ring.
    const Frame& frame = m.ring_source == &given && m.ring_frame ? *m.ring_frame : given;
    if (!m.begin(scene, frame, viewport_of(viewport_, canvas_))) return;
    ++m.frame;
    m.draw_damage(frame);

    if (m.frame % 64 == 0) {
        std::uint64_t old = m.frame > 300 ? m.frame - 300 : 0;
        evict(m.runs, old);
        evict(m.emojis, old);
        evict(m.pictures, old);
        evict(m.shapes, old);
        evict(m.layouts, old);
    }
    stats_.cached = m.runs.size() + m.emojis.size() + m.pictures.size() + m.shapes.size();
}

const std::vector<SDL_Rect>& Renderer::draw_changes(const engine::Scene& scene,
                                                    const Frame& frame) {
    if (!find_damage(scene, frame).empty()) draw_damage(scene, frame);
    return impl_->damage;
}

void Renderer::draw(const engine::Scene& scene, const Frame& frame) {
    find_damage(scene, frame);
    impl_->everything = true;
    impl_->damage.assign(1, impl_->vp);
    draw_damage(scene, frame);
}

}  // namespace engine_soft
