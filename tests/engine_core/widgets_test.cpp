/*
 * Exercises the widgets by calling them directly, as the front-end would on input, and checks
 * their values, what they show through linked Text components and which listeners they call. No
 * test here ticks the scene, so each effect must be there when the call returns. The closing part
 * puts one of each component on a single object and checks that the cast by kind tells them apart.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/testing.hpp"

using namespace engine;

namespace {

struct WidgetTest : ::testing::Test {
    TestPlatform tp;
    Scene scene{tp.platform()};
};

TEST_F(WidgetTest, ButtonListenersCanBeRemovedAndInactiveButtonsDoNothing) {
    auto& o = scene.create("btn");
    auto& b = o.add_component<Button>();
    int a = 0, c = 0;
    int id = b.add_listener([&] { ++a; });
    b.add_listener([&] { ++c; });
    EXPECT_TRUE(b.press());
    b.remove_listener(id);
    b.press();
    // The first listener heard only the press before its removal; the second heard both.
    EXPECT_EQ(a, 1);
    EXPECT_EQ(c, 2);
    b.interactable = false;
    EXPECT_FALSE(b.press());
    b.interactable = true;
    o.set_active(false);
    EXPECT_FALSE(b.press());
    EXPECT_EQ(c, 2);
}

TEST_F(WidgetTest, ButtonListenerMayReplaceTheListeners) {
    auto& b = scene.create("btn").add_component<Button>();
    int first = 0, second = 0;
    b.add_listener([&] {
        ++first;
        // Removes the listener that is running at that moment, so press must not depend on the
        // list staying as it was. The new listener is called from the next press on, not in this
        // one.
        b.remove_all_listeners();
        b.add_listener([&] { ++second; });
    });
    b.press();
    b.press();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(WidgetTest, InputFieldFiltersTypedTextByContentType) {
    struct Case {
        InputField::ContentType type;
        std::string typed;
        std::string want;
        std::string shown;
    };
    using CT = InputField::ContentType;
    // Each row gives what is typed, what is kept and what the label shows. A minus is kept only at
    // the front, an address keeps its first @ and drops the space, and a password shows one star
    // per character: "sécret" is seven bytes but six stars.
    std::vector<Case> cases{
        {CT::Standard, "Hi ☺", "Hi ☺", "Hi ☺"},
        {CT::IntegerNumber, "-12a-3", "-123", "-123"},
        {CT::EmailAddress, "ann@x@y.com ", "ann@xy.com", "ann@xy.com"},
        {CT::Password, "sécret", "sécret", "******"},
    };
    for (auto& c : cases) {
        auto& o = scene.create("field");
        auto& label = scene.create("text", &o).add_component<Text>();
        auto& ph = scene.create("placeholder", &o);
        auto& f = o.add_component<InputField>();
        f.content_type = c.type;
        f.text_component = &label;
        f.placeholder = &ph.add_component<Text>();
        // The text is still empty here, so this brings up the placeholder; the append below hides
        // it again.
        f.refresh();
        EXPECT_TRUE(ph.active_self());
        f.append(c.typed);
        EXPECT_EQ(f.text(), c.want) << c.typed;
        EXPECT_EQ(label.text, c.shown) << c.typed;
        EXPECT_FALSE(ph.active_self());
    }
}

TEST_F(WidgetTest, InputFieldLimitAndBackspaceKeepUtf8Whole) {
    auto& f = scene.create("f").add_component<InputField>();
    // The limit counts characters, not bytes: the three that fit take 1 + 2 + 3 = 6 bytes, and
    // backspace takes off a whole character each time.
    f.character_limit = 3;
    f.append("aé☺z");
    EXPECT_EQ(f.text(), "aé☺");
    f.backspace();
    EXPECT_EQ(f.text(), "aé");
    f.backspace();
    EXPECT_EQ(f.text(), "a");
}

TEST_F(WidgetTest, SliderClampsRoundsAndNotifiesOnlyWhenAsked) {
    auto& s = scene.create("s").add_component<Slider>();
    std::vector<float> got;
    s.add_listener([&](float v) { got.push_back(v); });
    s.min_value = 0;
    s.max_value = 10;
    s.whole_numbers = true;
    s.set_value(3.6f);
    s.set_value(42);
    s.set_value_without_notify(2);
    s.set_value(2);  // unchanged: no notification
    // 3.6 is rounded to 4 and 42 is held to the maximum of 10. The silent change to 2 is not
    // reported, and it makes the last call a change to the same value.
    EXPECT_EQ(got, (std::vector<float>{4, 10}));
    EXPECT_FLOAT_EQ(s.value(), 2);
    EXPECT_FLOAT_EQ(s.normalized_value(), 0.2f);
}

TEST_F(WidgetTest, DropdownShowsSelectedOption) {
    auto& o = scene.create("dd");
    auto& cap = scene.create("label", &o).add_component<Text>();
    auto& d = o.add_component<Dropdown>();
    d.caption_text = &cap;
    d.add_options({"English", "Tiếng Việt"});
    int changed = -1;
    d.add_listener([&](int v) { changed = v; });
    d.set_value(1);
    EXPECT_EQ(cap.text, "Tiếng Việt");
    EXPECT_EQ(changed, 1);
    // There are only options 0 and 1, so 9 is ignored and not moved to the last option.
    d.set_value(9);
    EXPECT_EQ(d.value(), 1);
    // The options are plain data, so after a direct edit the caption is brought up to date by
    // refresh_shown_value.
    d.options[1].text = "Vietnamese";
    d.refresh_shown_value();
    EXPECT_EQ(cap.text, "Vietnamese");
}

TEST_F(WidgetTest, AudioSourcePlaysThroughThePlatform) {
    auto& src = scene.create("sfx").add_component<AudioSource>();
    auto clip = std::make_shared<AudioClip>();
    clip->name = "spin";
    src.clip = clip;
    src.play();
    src.play();
    // A second play while the first may still sound counts as a play of its own.
    EXPECT_EQ(tp.audio().count("spin"), 2u);
}

}  // namespace

// Every widget is its own kind and no other: a wrong tag would make the
// front-end read one widget as another.
struct Probe : Component {};

// Gives the positions in W of all the types that c can be cast to. The comma fold goes from left
// to right and raises i after each type, matched or not; for a Slider and the list used below the
// result is {5}. A component that passed for two kinds would give two numbers.
template <class... W>
std::vector<int> kinds_of(const Component* c) {
    std::vector<int> out;
    int i = 0;
    ((component_as<W>(c) ? out.push_back(i) : void(), ++i), ...);
    return out;
}

TEST_F(WidgetTest, EachComponentIsItsOwnKindOnly) {
    auto& o = scene.create("all");
    // The order must be the same as in the type list of kinds_of below, since the index k stands
    // for both.
    const std::vector<const Component*> made = {
        &o.add_component<Text>(),        &o.add_component<Image>(),
        &o.add_component<RawImage>(),    &o.add_component<Button>(),
        &o.add_component<InputField>(),  &o.add_component<Slider>(),
        &o.add_component<Dropdown>(),    &o.add_component<ScrollRect>(),
        &o.add_component<LayoutGroup>(), &o.add_component<LineRenderer>(),
        &o.add_component<Animator>(),    &o.add_component<AudioSource>(),
        &o.add_component<Probe>()};
    for (int k = 0; k < static_cast<int>(made.size()); ++k) {
        EXPECT_EQ((kinds_of<Text, Image, RawImage, Button, InputField, Slider, Dropdown, ScrollRect,
                            LayoutGroup, LineRenderer, Animator, AudioSource, Probe>(made[k])),
                  std::vector<int>{k})
            << "component " << k;
    }
    // With all kinds on one object, get_component has to pick the right one and not just the
    // first.
    EXPECT_EQ(o.get_component<Slider>(), made[5]);
    EXPECT_EQ(o.get_component<Probe>(), made.back());
}
