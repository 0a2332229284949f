#pragma once
// One row per widget kind: all that the software front-end does with a
// kind, in one place. What it tells other components before a frame is
// drawn, what it draws and what it draws over everything, what of it a
// frame's fingerprint reads, where its drawing lands, whether it takes
// pointer events and what a press does, and what automation shows of it.
// A new kind of the engine is a new row; every row has every handler.
#include <array>
#include <cstddef>

#include "engine/engine.hpp"
#include "engine_soft/frame.hpp"

namespace engine_soft {

class Painter;  // the renderer's primitives and what it gathered of the frame
struct Fingerprint;
struct InkScan;
class UiInput;

// What a pointer does over a component.
enum class Hit {
    None,     // goes through it
    Target,   // stops on it, but nothing here takes the press
    Handler,  // stops on it, and the component takes the press
};

struct KindRow {
    engine::WidgetKind kind;
    const char* name;

    // Before drawing: what this component tells the frame (the tint a
    // button gives its image, the field showing its text through a Text,
    // an open list to draw over everything).
    void (*gather)(Painter&, const FrameItem&, const engine::Component&);
    // Draws the component of an item.
    void (*paint)(Painter&, const FrameItem&, const engine::Component&);
    // Draws what gather put over everything.
    void (*overlay)(Painter&, const FrameItem&, const engine::Component&);
    // Mixes what it shows into the item's fingerprint: a change shows there.
    void (*fingerprint)(Painter&, Fingerprint&, const engine::Component&);
    // Where its drawing can land.
    void (*ink)(Painter&, InkScan&, const FrameItem&, const engine::Component&);

    Hit (*hit)(const engine::Component&);
    // The pointer went down on this handler at `p` (logical units).
    void (*press)(UiInput&, engine::Component&, Vec2 p);
    // The pointer came up over the handler it went down on, which the press
    // left held (UiInput::hold).
    void (*release)(UiInput&, engine::Component&);

    // What automation's dump shows of it, added to the object's JSON.
    void (*describe)(engine::Json&, const engine::Component&);
    // Whether the layout check reports the item's rectangle when it reaches
    // outside the screen: a control, or a face that takes presses.
    bool (*offscreen)(const engine::Component&);
};

using KindRows = std::array<KindRow, engine::kWidgetKinds>;

// Every kind's row, in the order of engine::WidgetKind.
const KindRows& kind_rows();
inline const KindRow& kind_row(engine::WidgetKind kind) {
    return kind_rows()[static_cast<std::size_t>(kind)];
}

}  // namespace engine_soft
