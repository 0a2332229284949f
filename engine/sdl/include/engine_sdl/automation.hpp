#pragma once
// Drives any scene from a line-based JSON channel: one command object per
// line in, one reply object per line out. Every reply has "ok"; failures
// carry "error" and change nothing.
//
//   {"cmd":"tap","path":"Canvas/board/btn_spin"}     press an active, interactable Button
//   {"cmd":"click","x":360,"y":200}                  press whatever is on top there
//   {"cmd":"type","path":"...","text":"abc"}         focus a field and type into it
//   {"cmd":"key","name":"Escape"}                    key down in the next frame
//   {"cmd":"advance","seconds":1.5,"step":0.05}      tick in fixed steps, then draw
//   {"cmd":"settle","timeout":5}                     tick (1/60 s each, a little real time
//                                                    between) until no HTTP request is in
//                                                    flight, at most `timeout` real seconds
//   {"cmd":"run","seconds":1}                        the real frame loop for that long in
//                                                    real time; "frames" ticked and
//                                                    "presents": how many of them showed
//                                                    something
//   {"cmd":"dump","path":"Canvas/...","depth":3}     the object subtree, and the path of the
//                                                    selected object (keyboard, gamepad)
//   {"cmd":"prefs"}                                  the stored settings
//   {"cmd":"screenshot","file":"x.png"}              PNG of the current frame
//   {"cmd":"resize","width":1600,"height":900}       window size: turns the screen
//   {"cmd":"scroll","path":"...","to":0.0}           scroll view to a position: 1 top, 0 bottom
//   {"cmd":"links"}                                  addresses the device was asked to open
//   {"cmd":"layout_check","path":"Canvas"}           clipped texts, overlapping buttons and
//                                                    labels, labels beyond their button or
//                                                    face, windows and controls outside
//                                                    the screen
//   {"cmd":"contrast_check","path":"Canvas"}         texts and one-coloured icons against the
//                                                    pixels drawn behind them (contrast_check.hpp)
//   {"cmd":"quit"}
//
// A path is as object_at_path takes it (engine_soft/inspect.hpp); `scroll`
// takes the scroll view at the path or the nearest one around it; its
// position matches what `dump` shows.
//
// Points are logical screen units, origin bottom-left, y up. A command's
// "id", when given, comes back in its reply.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.hpp"
#include "engine_sdl/frame.hpp"
#include "engine_sdl/frontend.hpp"
#include "engine_sdl/text.hpp"
#include "engine_soft/inspect.hpp"

namespace engine_sdl {

class Automation {
  public:
    // Screenshots may only be written inside `screenshot_dir`.
    Automation(engine::Scene& scene, Frontend& frontend, std::filesystem::path screenshot_dir);

    // One command line in, one reply out (without the newline).
    std::string handle(std::string_view line);
    engine::Json execute(const engine::Json& command);
    // Until "quit", the game quitting, or the end of the input.
    void run(std::istream& in, std::ostream& out);
    bool quit_requested() const { return quit_ || frontend_.quit_requested(); }
    // An address the device opened; `links` reports them in order.
    void link_opened(std::string url) { links_.push_back(std::move(url)); }

    // Limits of one advance.
    static constexpr double kMaxSeconds = 3600;
    static constexpr int kMaxTicks = 200000;

  private:
    engine::Json tap(const engine::Json& c);
    engine::Json click(const engine::Json& c);
    engine::Json type(const engine::Json& c);
    engine::Json key(const engine::Json& c);
    engine::Json advance(const engine::Json& c);
    engine::Json settle(const engine::Json& c);
    engine::Json run_frames(const engine::Json& c);
    engine::Json dump(const engine::Json& c);
    engine::Json prefs(const engine::Json& c);
    engine::Json screenshot(const engine::Json& c);
    engine::Json resize(const engine::Json& c);
    engine::Json layout_check(const engine::Json& c);
    engine::Json contrast_check(const engine::Json& c);
    engine::Json scroll(const engine::Json& c);

    engine::Scene& scene_;
    Frontend& frontend_;
    std::filesystem::path shots_;
    bool quit_ = false;
    std::vector<std::string> links_;
};

}  // namespace engine_sdl
