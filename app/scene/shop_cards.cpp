// The shop's card: the item's picture, name and tip, what it costs on a
// button of its own, a mark for the theme in use or owned, and a ribbon when
// the player is out of coins. Cards fill the shop's width, two or three to
// a row.
#include "scene/shop_cards.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "Shop_Manager.hpp"
#include "Tavrik_Box_Item.hpp"
#include "scene/kit/builders.hpp"
#include "scene/kit/contrast.hpp"

namespace app {
namespace {

using engine::Object;
using engine::Ref;
using engine::Scene;
using engine::TextAlign;
using namespace kit;

constexpr float kPad = 16;
constexpr float kIcon = 64;
constexpr float kTextLeft = kPad + kIcon + 12;
constexpr float kPriceTop = 148;
constexpr float kPriceHeight = 52;
constexpr float kMinCardWidth = 264;
constexpr Color kCardFace{1, 1, 1, 0.10f};

class Shop_Card : public engine::Component, public Shop_Item_View {
  public:
    Ref<Object> price;
    Ref<engine::Image> price_face;
    Ref<engine::Text> price_label;
    Ref<Object> price_icon;
    Ref<Object> mark;
    Ref<engine::Image> mark_face;
    Ref<engine::Text> mark_label;
    Ref<Object> ribbon;
    Ref<engine::Text> ribbon_label;
    Ref<engine::Image> rim;
    std::function<void()> act_price;

    void set_price(std::string label, bool by_ad, std::function<void()> act) override {
        if (auto* t = price_label.get()) t->text = std::move(label);
        if (Object* i = price_icon.get()) i->set_active(by_ad);
        // The label starts after the advertisement's picture.
        if (Object* l = price_label ? &price_label->object() : nullptr)
            l->rect.stretch(by_ad ? 56 : 12, 4, by_ad ? 8 : 12, 4);
        act_price = std::move(act);
    }
    void set_mark(std::string label, bool current) override {
        if (Object* m = mark.get()) m->set_active(!label.empty());
        if (auto* t = mark_label.get()) {
            t->text = std::move(label);
            t->color = current ? kInk : kText;
        }
        if (auto* f = mark_face.get()) f->color = current ? kGold : Color{1, 1, 1, 0.22f};
        // The theme in use: a light frame; gold is for what calls for the eye.
        if (auto* r = rim.get()) {
            r->object().set_active(current);
            r->color = kText;
        }
    }
    void set_call(std::string note) override {
        const bool call = !note.empty();
        if (Object* r = ribbon.get()) r->set_active(call);
        if (auto* t = ribbon_label.get()) t->text = std::move(note);
        if (auto* r = rim.get(); r && call) {
            r->object().set_active(true);
            r->color = kGold;
        }
    }

    // The face of the price in the main colour of the moment, its label in
    // the ink that reads on it; and the grid's cells as wide as the shop
    // allows.
    void update(float) override {
        if (auto* f = price_face.get()) {
            const Tavrik_Box_Item* item = get_component<Tavrik_Box_Item>();
            if (item && item->tavrik) {
                const Color main = engine::to_color(item->tavrik->color_highlight);
                if (!(f->color == main)) f->color = main;
                if (auto* t = price_label.get()) t->color = readable_ink(main);
            }
        }
        fit_cells();
    }

  private:
    void fit_cells() {
        Object* grid = object().parent();
        auto* lg = grid ? grid->get_component<engine::LayoutGroup>() : nullptr;
        if (!lg || lg->kind != engine::LayoutGroup::Kind::Grid) return;
        const float width = grid->world_rect().w - lg->padding.left - lg->padding.right;
        if (width <= 0) return;
        const float gap = lg->grid_spacing.x;
        const int cols = std::max(1, static_cast<int>((width + gap) / (kMinCardWidth + gap)));
        const engine::Vec2 cell{std::floor((width - (cols - 1) * gap) / cols), kShopCardHeight};
        if (!(lg->cell_size == cell)) lg->cell_size = cell;
        // The window's height follows the same count of columns.
        if (lg->constraint_count != cols) lg->constraint_count = cols;
    }
};

}  // namespace

engine::Template shop_card_template() {
    return [](Scene& s) {
        auto root = s.make_object("item_shop");
        root->rect.size_delta = {kMinCardWidth, kShopCardHeight};
        auto& item = root->add_component<Tavrik_Box_Item>();
        auto& card = root->add_component<Shop_Card>();
        auto& face = add_image(*root, kCardFace, 20, true);
        add_button(*root, &face, [it = Ref<Tavrik_Box_Item>(&item)] {
            if (it) it->click();
        });

        Object& rim = add_child(s, *root, "rim");
        rim.rect.stretch();
        auto& rim_img = add_image(rim, kGold, 20, false);
        rim_img.outline = 4;
        rim.set_active(false);
        card.rim = &rim_img;

        Object& icon = add_child(s, *root, "img_icon");
        place_from_top_left(icon, kPad, 52, kIcon, kIcon);
        auto& icon_img = add_image(icon, Color::white());
        icon_img.preserve_aspect = true;
        icon.set_active(false);
        item.img_icon = &icon_img;

        Object& name = add_child(s, *root, "txt_name");
        place_full_width_band(name, kTextLeft, kPad, 44, 40);
        auto& name_text = add_label(name, "", {kDialogFont, true, TextAlign::MiddleLeft, kText});
        // One line: a longer name of another language shrinks.
        name_text.wrap = false;
        name_text.min_font_size = 16;
        item.txt_name = &name_text;

        Object& tip = add_child(s, *root, "txt_tip");
        place_full_width_band(tip, kTextLeft, kPad, 84, 60);
        auto& tip_text = add_label(tip, "", {20, false, TextAlign::UpperLeft, kTextDim});
        tip_text.min_font_size = 16;
        item.txt_tip = &tip_text;

        // What it costs, on a button of its own.
        Object& price = add_child(s, *root, "btn_price");
        place_full_width_band(price, kPad, kPad, kPriceTop, kPriceHeight);
        auto& price_face = add_image(price, Color::white(), 16, true);
        price_face.shadow = true;
        add_button(price, &price_face, [c = Ref<Shop_Card>(&card)] {
            if (c && c->act_price) {
                auto act = c->act_price;  // the press may close the shop
                act();
            }
        });
        Object& ad_icon = add_child(s, price, "icon");
        ad_icon.rect.place({0, 0.5f}, {36, 36}, {12, 0}, {0, 0.5f});
        auto& ad_img = add_image(ad_icon, Color::white());
        ad_img.sprite = engine::make_emoji_sprite("shop_price_ad", "📺");
        ad_img.preserve_aspect = true;
        ad_img.raycast_target = false;
        ad_icon.set_active(false);
        Object& price_label = add_child(s, price, "label");
        price_label.rect.stretch(12, 4, 12, 4);
        auto& price_text = add_label(price_label, "", {kDialogFont, true});
        price_text.wrap = false;
        price_text.min_font_size = 16;
        card.price = &price;
        card.price_face = &price_face;
        card.price_label = &price_text;
        card.price_icon = &ad_icon;

        // "In use" or "Owned", at the top right.
        Object& mark = add_child(s, *root, "mark");
        mark.rect.place({1, 1}, {136, 32}, {-12, -10}, {1, 1});
        auto& mark_face = add_image(mark, kGold, 16, false);
        Object& mark_label = add_child(s, mark, "label");
        mark_label.rect.stretch(8, 0, 8, 0);
        auto& mark_text = add_label(mark_label, "", {20, true, TextAlign::MiddleCenter, kInk});
        mark_text.wrap = false;
        mark_text.min_font_size = 14;
        mark.set_active(false);
        card.mark = &mark;
        card.mark_face = &mark_face;
        card.mark_label = &mark_text;

        // Out of coins: a gold ribbon over the top of the coin cards.
        Object& ribbon = add_child(s, *root, "ribbon");
        place_full_width_band(ribbon, 0, 0, 0, 36);
        add_image(ribbon, kGold, 18, false);
        Object& ribbon_label = add_child(s, ribbon, "label");
        ribbon_label.rect.stretch(12, 0, 12, 0);
        auto& ribbon_text = add_label(ribbon_label, "", {20, true, TextAlign::MiddleCenter, kInk});
        ribbon_text.wrap = false;
        ribbon_text.min_font_size = 14;
        ribbon.set_active(false);
        card.ribbon = &ribbon;
        card.ribbon_label = &ribbon_text;
        return root;
    };
}

}  // namespace app
