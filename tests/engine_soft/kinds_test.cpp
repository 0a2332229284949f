// The rows of the widget kinds: one for each kind the engine defines, in
// its order, and none without a handler.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine_soft/kinds.hpp"

namespace {

using engine_soft::KindRow;

TEST(KindsTest, EveryKindOfTheEngineHasItsRowWithEveryHandler) {
    const auto& rows = engine_soft::kind_rows();
    ASSERT_EQ(rows.size(), engine::kWidgetKinds);
    std::set<std::string> names;
    for (std::size_t i = 0; i < engine::kWidgetKinds; ++i) {
        const auto kind = static_cast<engine::WidgetKind>(i);
        const KindRow& row = engine_soft::kind_row(kind);
        SCOPED_TRACE("kind " + std::to_string(i) + " " + (row.name ? row.name : "(no name)"));
        EXPECT_EQ(row.kind, kind) << "rows out of the engine's order";
        ASSERT_NE(row.name, nullptr);
        EXPECT_TRUE(names.insert(row.name).second) << "two rows named " << row.name;
        const struct {
            const char* what;
            bool present;
        } handlers[] = {
            {"gather", row.gather != nullptr},     {"paint", row.paint != nullptr},
            {"overlay", row.overlay != nullptr},   {"fingerprint", row.fingerprint != nullptr},
            {"ink", row.ink != nullptr},           {"hit", row.hit != nullptr},
            {"press", row.press != nullptr},       {"release", row.release != nullptr},
            {"describe", row.describe != nullptr}, {"offscreen", row.offscreen != nullptr},
        };
        for (const auto& h : handlers) EXPECT_TRUE(h.present) << "no " << h.what << " handler";
    }
}

}  // namespace
