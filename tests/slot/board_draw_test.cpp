// A reel's cells drawn in one call from the desktop device's fast generator:
// uniform, independent, reproducible for a seed, and within bounds for any
// range.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <set>
#include <vector>

#include "Slot.hpp"
#include "Slot_Item.hpp"
#include "engine/engine.hpp"

namespace {

struct Desktop_Reel {
    std::unique_ptr<engine::Prefs> prefs = engine::make_memory_prefs();
    engine::DesktopDevice device;
    engine::Platform platform;
    std::unique_ptr<engine::Scene> scene;
    Slot* reel = nullptr;
    std::vector<Slot_Item*> cells;

    explicit Desktop_Reel(std::uint64_t seed)
        : device(
              engine::DesktopDeviceOptions{.app_name = "slot-test", .data_dir = {}, .seed = seed}) {
        platform.prefs = prefs.get();
        platform.device = &device;
        scene = std::make_unique<engine::Scene>(platform);
        auto& obj = scene->create("slot");
        reel = &obj.add_component<Slot>();
        for (int i = 0; i < 3; ++i) {
            cells.push_back(&scene->create("item", &obj).add_component<Slot_Item>());
            reel->slot_item.emplace_back(cells.back());
        }
        reel->list_sp_item_slot = std::make_shared<const std::vector<engine::SpritePtr>>(9);
        reel->list_score_item_slot = std::make_shared<const std::vector<std::int32_t>>(
            std::vector<std::int32_t>{10, 11, 12, 13, 14, 15, 16, 17, 18});
    }
    std::vector<int> draw() {
        reel->change_all_sp_item_slot();
        std::vector<int> out;
        for (auto* c : cells) out.push_back(c->get_type());
        return out;
    }
};

TEST(BoardDraw, CellsAreUniformIndependentAndReproducible) {
    Desktop_Reel r(20240601);
    constexpr int kSymbols = 9, kDraws = 30000;
    std::vector<int> counts(kSymbols);
    std::set<std::pair<int, int>> pairs;
    for (int i = 0; i < kDraws; ++i) {
        const auto d = r.draw();
        for (std::size_t k = 0; k < d.size(); ++k) {
            ASSERT_GE(d[k], 0);
            ASSERT_LT(d[k], kSymbols);
            ASSERT_EQ(r.cells[k]->get_score(), 10 + d[k]);
            ++counts[d[k]];
        }
        pairs.insert({d[0], d[1]});
    }
    const double expected = 3.0 * kDraws / kSymbols;
    double chi2 = 0;
    for (int n : counts) chi2 += (n - expected) * (n - expected) / expected;
    // 8 degrees of freedom: above 26.12 with probability 0.001 for a fair draw.
    EXPECT_LT(chi2, 26.12) << "counts far from uniform";
    EXPECT_EQ(pairs.size(), 81u);  // every pair of symbols, equal ones included

    // The same seed draws the same boards; another seed others.
    Desktop_Reel a(7), b(7), c(8);
    std::vector<std::vector<int>> da, db, dc;
    for (int i = 0; i < 50; ++i) {
        da.push_back(a.draw());
        db.push_back(b.draw());
        dc.push_back(c.draw());
    }
    EXPECT_EQ(da, db);
    EXPECT_NE(da, dc);
    // Seeding again starts the sequence again.
    a.device.seed_random(7);
    EXPECT_EQ(a.draw(), da[0]);
}

TEST(BoardDraw, BoundedDrawsStayInTheirRange) {
    engine::Fast_Random rng(3);
    struct Range {
        int min, max;
    };
    const Range ranges[] = {{0, 1},
                            {0, 2},
                            {-5, 2},
                            {0, 7},
                            {4, 4},
                            {9, 3},
                            {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()}};
    for (const Range& k : ranges) {
        std::vector<int> out(4000);
        rng.fill(out, k.min, k.max);
        std::set<int> seen(out.begin(), out.end());
        for (int v : out) {
            if (k.max <= k.min) {
                ASSERT_EQ(v, k.min);
            } else {
                ASSERT_GE(v, k.min);
                ASSERT_LT(v, k.max);
            }
        }
        if (k.max > k.min && static_cast<long long>(k.max) - k.min <= 7) {
            EXPECT_EQ(seen.size(), static_cast<std::size_t>(k.max - k.min))
                << k.min << " " << k.max;
        }
    }
    // A range that is not a power of two gets no value more often than its
    // share: 3 over 90000 draws.
    std::vector<int> out(90000);
    rng.fill(out, 0, 3);
    int ones = 0;
    for (int v : out) ones += v == 1;
    EXPECT_NEAR(ones, 30000, 600);
}

}  // namespace
