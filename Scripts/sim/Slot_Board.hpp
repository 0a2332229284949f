#pragma once
// A headless board built from a table: real reels, cells and pay lines in a
// scene of their own, drawn and evaluated exactly as the machine does it,
// without the animations and the timed display. Used by slot-sim and the
// benchmark.
#include <cstdint>
#include <memory>
#include <vector>

#include "SLot_Line.hpp"
#include "Slot.hpp"
#include "Slot_Item.hpp"
#include "Slot_Table.hpp"
#include "engine/engine.hpp"

class Slot_Board {
  public:
    struct Spin {
        std::int64_t paid = 0;  // sum of the winning lines' coins
        int winning_lines = 0;
        int jackpots = 0;
    };

    // `dressed` gives every cell the images, animator and highlight of a game
    // cell, so that drawing costs what it costs in the game.
    Slot_Board(const Slot_Table& table, std::uint64_t seed, bool dressed = false);
    Slot_Board(const Slot_Board&) = delete;
    Slot_Board& operator=(const Slot_Board&) = delete;

    // New symbols on every reel, then every line of the first `lines` checked
    // and paid at `bet`.
    Spin spin(std::int32_t bet, int lines);

    engine::Scene& scene() { return *scene_; }
    const std::vector<Slot*>& reels() const { return reels_; }
    const std::vector<SLot_Line*>& lines() const { return lines_; }

  private:
    std::unique_ptr<engine::Prefs> prefs_;
    engine::DesktopDevice device_;
    engine::Platform platform_;
    std::unique_ptr<engine::Scene> scene_;
    std::vector<Slot*> reels_;
    std::vector<SLot_Line*> lines_;
};

// Figures that follow from the table alone: every cell is an independent
// uniform draw, so a line's outcome depends only on which neighbouring cells
// are equal, each pair equal with probability 1/symbols.
struct Slot_Exact {
    double rtp = 0;                   // expected coins paid per coin bet
    double line_hit_probability = 0;  // one line wins
    double jackpots_per_spin = 0;
};
Slot_Exact exact_figures(const Slot_Table& table, std::int32_t bet, int lines);
