#pragma once
// How well what is written and marked on the screen reads against what is
// drawn behind it, measured on the pixels of the frame.
#include "engine/engine.hpp"
#include "engine_sdl/frontend.hpp"

namespace engine_sdl {

// Draws the frame twice, with and without the texts and single-coloured
// icons below `root`, and measures each against the pixels it covers:
// - a text's colour against the pixels behind its strokes (the 10th
//   percentile of the ratios, so a sliver of a rim does not decide);
// - an icon (a picture of one colour, such as a white mark or a grey ✖️,
//   up to 160 units across; pictures in several colours are left out) by
//   the colour of its strokes against the pixels behind them.
// Each is held to 4.5:1, large text and icons of 48 units or more to 3:1.
// Texts and icons hidden under something drawn over them, or with too few
// pixels to tell, are not measured.
// {"measured": n, "texts":[{"path","text","ratio","needed","ink":[r,g,b],"behind":[r,g,b]}],
//  "icons":[{"path","ratio","needed","ink":[r,g,b],"behind":[r,g,b]}]}
// with only those below their floor listed. With `pictures`, pictographs in
// several colours are measured too, by the middle colour of their strokes.
engine::Json contrast_problems(Frontend& frontend, engine::Object& root, bool pictures = false);

}  // namespace engine_sdl
