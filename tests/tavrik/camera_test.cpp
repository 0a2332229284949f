// The camera window and the photo list on the scene's real templates and the
// test platform's synthetic cameras: choosing a camera, the preview's turn
// and flip, captures into numbered slots, the grid of photos, and the
// turning and flipping of images.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Tavrik_Box.hpp"
#include "Tavrik_Box_Btn_Item.hpp"
#include "Tavrik_Box_Item.hpp"
#include "Tavrik_User.hpp"
#include "Tavrik_Window_Camera.hpp"
#include "Tavrik_Window_Msg.hpp"
#include "Tavrik_Window_Photoshop.hpp"
#include "Tavrik_camera.hpp"
#include "Tavrik_game.hpp"
#include "Tavrik_tool.hpp"
#include "hub_fixture.hpp"

namespace tavrik_test {
namespace {

using Lens = engine::SyntheticCameraSettings::Lens;

// Every pixel tells where it came from: red is x, green y, blue 7, alpha 255.
engine::ImageRGBA coordinates(int w, int h) {
    engine::ImageRGBA img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            img.set(x, y, {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 255});
        }
    }
    return img;
}

bool same_pixels(const engine::ImageRGBA& a, const engine::ImageRGBA& b) {
    return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// Audio whose one-shots play for their clip's length of game time.
class Timed_audio : public engine::Audio {
  public:
    explicit Timed_audio(const engine::Scene& scene) : scene_(scene) {}
    std::vector<std::string> played;
    int play(const engine::AudioClipPtr& clip, bool, float) override {
        if (!clip) return 0;
        played.push_back(clip->name);
        ends_[next_] = scene_.time() + clip->length;
        return next_++;
    }
    void stop(int voice) override { ends_.erase(voice); }
    bool is_playing(int voice) const override {
        auto it = ends_.find(voice);
        return it != ends_.end() && scene_.time() < it->second;
    }
    void set_volume(int, float) override {}

  private:
    const engine::Scene& scene_;
    std::map<int, double> ends_;
    int next_ = 1;
};

class CameraTest : public LoadedHubTest {
  protected:
    Tavrik_camera& camera = *hub.camera_pro;
    engine::TestCamera& device = tp.camera();
    std::vector<std::shared_ptr<const engine::ImageRGBA>> taken;

    void SetUp() override {
        LoadedHubTest::SetUp();
        // Square and small: turned pictures keep their frame, and captures are quick.
        device.settings.cameras = {{"Selfie", true, 48, 48}, {"Main", false, 64, 64}};
    }
    Act_image collect() {
        return [this](std::shared_ptr<const engine::ImageRGBA> img) { taken.push_back(img); };
    }
    Tavrik_Window_Camera* open(Act_image act = nullptr) {
        Tavrik_Window_Camera* win = act ? camera.show_camera(std::move(act)) : camera.show_camera();
        tick();  // the first frame of the feed
        return win;
    }
    // A capture from a new camera window, the sound over at once.
    void capture() {
        Tavrik_Window_Camera* win = open();
        ASSERT_NE(win, nullptr);
        win->btn_take_photo_camera();
        tick();
    }
    engine::Object* camera_window() const { return window_named("Window Camera"); }
    bool library_shown(Tavrik_Window_Camera& win) const {
        return win.btn_photo_libary && win.btn_photo_libary->active_self();
    }
    std::string stored(const std::string& key) { return tp.prefs().get_string(key, ""); }
    std::shared_ptr<const engine::ImageRGBA> photo(int slot) const {
        return hub.get_tool()->get_texture_to_settings("tavrik_img_photo_" + std::to_string(slot));
    }
    // The grid's items, in order.
    std::vector<engine::Object*> cells() const {
        std::vector<engine::Object*> out;
        Tavrik_Box* box = camera.box_grid_list_photo.get();
        if (!box || !box->area_all_item) return out;
        for (const auto& c : box->area_all_item->children()) {
            if (!c->destroyed()) out.push_back(c.get());
        }
        return out;
    }
    std::vector<std::string> cell_names() const {
        std::vector<std::string> out;
        for (engine::Object* c : cells()) out.push_back(c->name);
        return out;
    }
    static Tavrik_Box_Btn_Item* button(engine::Object& cell, std::size_t i) {
        auto* item = cell.get_component<Tavrik_Box_Item>();
        engine::Object* b = item ? item->area_all_btn_extension->child(i) : nullptr;
        return b ? b->get_component<Tavrik_Box_Btn_Item>() : nullptr;
    }
};

// The last camera of the wanted facing, or the default one ("") when none
// has it; the switch opens the other facing's in the same window.
TEST_F(CameraTest, TheLastCameraOfTheFacingElseTheDefault) {
    struct Case {
        const char* what;
        std::vector<Lens> cameras;
        const char *back, *front;
    };
    const Case cases[] = {
        {"one of each", {{"Selfie", true, 48, 48}, {"Main", false, 64, 64}}, "Main", "Selfie"},
        {"three backs and a front",
         {{"Wide", false, 32, 32},
          {"Selfie", true, 48, 48},
          {"Main", false, 64, 64},
          {"Tele", false, 40, 40}},
         "Tele",
         "Selfie"},
        {"two fronts", {{"Left", true, 32, 32}, {"Right", true, 40, 40}}, "", "Right"},
        {"backs only", {{"Main", false, 64, 64}, {"Wide", false, 32, 32}}, "Wide", ""},
        {"no camera at all", {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.settings.cameras = c.cameras;
        device.opened.clear();
        device.feeds.clear();
        Tavrik_Window_Camera* win = open();
        ASSERT_NE(win, nullptr);
        EXPECT_FALSE(win->isFrontFacing);  // the template's choice
        ASSERT_EQ(device.opened.size(), 1u);
        EXPECT_EQ(device.opened[0], c.back);
        win->btn_rotate_camera_photo();
        tick();
        EXPECT_TRUE(win->isFrontFacing);
        ASSERT_EQ(device.opened.size(), 2u);
        EXPECT_EQ(device.opened[1], c.front);
        EXPECT_FALSE(device.feeds[0]->is_playing());
        EXPECT_TRUE(device.feeds[1]->is_playing());
        EXPECT_EQ(win->tex, device.feeds[1]);
        // The same window shows the new feed at its size.
        EXPECT_EQ(camera_window(), &win->object());
        EXPECT_EQ(top(), &win->object());
        EXPECT_EQ(win->_rawImage_photo->texture, device.feeds[1]->texture());
        EXPECT_EQ(win->_rawImage_photo->object().rect.size_delta.x, device.feeds[1]->width());
        EXPECT_EQ(win->_rawImage_photo->object().rect.size_delta.y, device.feeds[1]->height());
        win->btn_rotate_camera_photo();
        EXPECT_EQ(device.opened.back(), c.back);
        win->close();
        tick();
        EXPECT_EQ(camera_window(), nullptr);
    }
}

TEST_F(CameraTest, ThePreviewFollowsTheFeedAndItsTurnAndFlip) {
    device.settings.start_delay = 0.5;
    Tavrik_Window_Camera* win = open();
    ASSERT_NE(win, nullptr);
    engine::Object& preview = win->_rawImage_photo->object();
    // Before its first frame the feed is a small picture; then the preview takes the camera's size.
    EXPECT_EQ(preview.rect.size_delta, (engine::Vec2{16, 16}));
    run_seconds(0.5f);
    EXPECT_EQ(preview.rect.size_delta, (engine::Vec2{64, 64}));
    EXPECT_EQ(win->_rawImage_photo->texture, win->tex->texture());
    EXPECT_EQ(win->_rawImage_photo->version, win->tex->version());
    const std::uint64_t before = win->_rawImage_photo->version;
    tick(3);
    EXPECT_GT(win->_rawImage_photo->version, before);  // live

    struct Step {
        void (Tavrik_Window_Camera::*press)();
        float rotation;
        float scale_y;
        bool turned, flipped;
    };
    const Step steps[] = {
        {&Tavrik_Window_Camera::btn_rotation_camera_photo, 90, 1, true, false},
        {&Tavrik_Window_Camera::btn_mirror_camera_photo, 90, -1, true, true},
        {&Tavrik_Window_Camera::btn_rotation_camera_photo, 0, -1, false, true},
        {&Tavrik_Window_Camera::btn_mirror_camera_photo, 0, 1, false, false},
    };
    for (const Step& s : steps) {
        (win->*s.press)();
        EXPECT_EQ(preview.rect.rotation, s.rotation);
        EXPECT_EQ(preview.rect.local_scale.x, 1);
        EXPECT_EQ(preview.rect.local_scale.y, s.scale_y);
        EXPECT_EQ(win->isCameraRotation, s.turned);
        EXPECT_EQ(win->isCameraMirror, s.flipped);
    }
}

// The photo holds the feed's pixels as the shutter took them, turned first
// and flipped second; it goes into the next slot with the device's time.
TEST_F(CameraTest, ACaptureTurnsThenFlipsAndFillsTheNextSlot) {
    struct Case {
        bool turn, flip;
    };
    const Case cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    int slot = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << c.turn << ", flip " << c.flip);
        taken.clear();
        Tavrik_Window_Camera* win = open(collect());
        ASSERT_NE(win, nullptr);
        if (c.turn) win->btn_rotation_camera_photo();
        if (c.flip) win->btn_mirror_camera_photo();
        const std::shared_ptr<engine::CameraFeed> feed = win->tex;
        const engine::ImageRGBA frame = *feed->texture();
        ASSERT_EQ(frame.width, 64);
        engine::ImageRGBA want = frame;
        if (c.turn) want = ImageRotator::RotateImage(want, 90);
        if (c.flip) want = Tavrik_Window_Camera::FlipTexture(want);
        if (c.turn && c.flip) {
            // The other order gives another picture: the test can tell them apart.
            EXPECT_FALSE(same_pixels(
                want, ImageRotator::RotateImage(Tavrik_Window_Camera::FlipTexture(frame), 90)));
        }
        tp.device().time = {2026, 3, 9, 8 + slot, 5, 30};
        win->btn_take_photo_camera();
        tick();
        ASSERT_EQ(taken.size(), 1u);
        ASSERT_TRUE(taken[0]);
        EXPECT_TRUE(same_pixels(*taken[0], want));
        const auto kept = photo(slot);
        ASSERT_TRUE(kept);
        EXPECT_TRUE(same_pixels(*kept, want));
        const char* const when[] = {"03/09/2026 08:05:30", "03/09/2026 09:05:30",
                                    "03/09/2026 10:05:30", "03/09/2026 11:05:30"};
        EXPECT_EQ(stored("tavrik_name_photo_" + std::to_string(slot)), when[slot]);
        ++slot;
        EXPECT_EQ(camera.leng_img_photo, slot);
        EXPECT_EQ(tp.prefs().get_int("leng_img_photo", 0), slot);
        // The window is gone and its camera stopped.
        EXPECT_EQ(camera_window(), nullptr);
        EXPECT_FALSE(feed->is_playing());
    }
}

TEST_F(CameraTest, TheShutterSoundPlaysOutBeforeThePhotoIsTaken) {
    Timed_audio audio(scene);
    tp.platform().audio = &audio;
    device.settings.fps = 60;
    Tavrik_Window_Camera* win = open(collect());
    ASSERT_NE(win, nullptr);
    ASSERT_TRUE(win->sound_camera && win->sound_camera->clip);
    const float length = win->sound_camera->clip->length;
    ASSERT_GT(length, 0.05f);
    const std::shared_ptr<engine::CameraFeed> feed = win->tex;
    const engine::ImageRGBA at_press = *feed->texture();
    win->btn_take_photo_camera();
    EXPECT_EQ(audio.played, std::vector<std::string>{"shutter"});
    // Still playing: no photo yet, the window stays.
    const int frames = static_cast<int>(length / kFrame);
    for (int i = 0; i < frames - 1; ++i) tick();
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(tp.prefs().get_int("leng_img_photo", 0), 0);
    ASSERT_EQ(camera_window(), &win->object());
    tick(3);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(tp.prefs().get_int("leng_img_photo", 0), 1);
    // The picture of the moment the sound ended, not of the press.
    EXPECT_TRUE(same_pixels(*taken[0], *feed->texture()));
    EXPECT_FALSE(same_pixels(*taken[0], at_press));
    EXPECT_EQ(camera_window(), nullptr);

    // With the sound switched off the shutter is silent and the photo immediate.
    hub.is_sound = false;
    audio.played.clear();
    taken.clear();
    win = open(collect());
    win->btn_take_photo_camera();
    EXPECT_TRUE(audio.played.empty());
    EXPECT_EQ(taken.size(), 1u);
    tp.platform().audio = &tp.audio();
}

// Without a camera, or without leave to use one, the shutter says so and
// the photo list stays as it was: no blank picture is stored.
TEST_F(CameraTest, WithoutACameraTheShutterSaysSoAndStoresNothing) {
    struct Case {
        const char* what;
        std::vector<Lens> cameras;
        engine::CameraPermission permission;
        const char* message;
    };
    const Case cases[] = {
        {"no camera", {}, engine::CameraPermission::Granted, "This device has no camera"},
        {"no camera, nor leave", {}, engine::CameraPermission::Denied, "This device has no camera"},
        {"leave refused",
         {{"Main", false, 64, 64}},
         engine::CameraPermission::Denied,
         "The app has no permission to use the camera"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        device.settings.cameras = c.cameras;
        device.settings.permission = c.permission;
        Tavrik_Window_Camera* win = open(collect());
        ASSERT_NE(win, nullptr);
        win->btn_take_photo_camera();
        tick(30);
        EXPECT_TRUE(taken.empty());
        EXPECT_EQ(camera.leng_img_photo, 0);
        EXPECT_FALSE(tp.prefs().has_key("leng_img_photo"));
        EXPECT_FALSE(tp.prefs().has_key("tavrik_img_photo_0"));
        EXPECT_FALSE(library_shown(*win));
        // The message over the camera window, which stays for another try.
        ASSERT_EQ(windows().size(), 2u);
        EXPECT_EQ(windows()[0], camera_window());
        auto* msg = top()->get_component<Tavrik_Window_Msg>();
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->msg_title->text, "Camera");
        EXPECT_EQ(msg->msg_txt->text, c.message);
        msg->close();
        win->close();
        tick();
        EXPECT_TRUE(windows().empty());
    }
}

// A camera that takes a while to start shows a blank picture until then:
// the photo waits for its first frame.
TEST_F(CameraTest, APhotoOfAStartingCameraIsItsFirstFrame) {
    device.settings.start_delay = 1;
    Tavrik_Window_Camera* win = open(collect());
    ASSERT_NE(win, nullptr);
    const std::shared_ptr<engine::CameraFeed> feed = win->tex;
    ASSERT_EQ(feed->version(), 0u);
    win->btn_take_photo_camera();
    tick(30);
    EXPECT_TRUE(taken.empty());
    EXPECT_EQ(tp.prefs().get_int("leng_img_photo", 0), 0);
    run_seconds(1);
    tick(2);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0]->width, 64);
    EXPECT_EQ(taken[0]->height, 64);
    EXPECT_TRUE(same_pixels(*photo(0), *taken[0]));
    EXPECT_EQ(camera_window(), nullptr);
}

TEST_F(CameraTest, TheCameraStopsHoweverTheWindowCloses) {
    struct Case {
        const char* what;
        std::function<void(Tavrik_Window_Camera&)> close;
    };
    const Case cases[] = {
        {"the close button", [](Tavrik_Window_Camera& w) { w.close(); }},
        {"the back key", [this](Tavrik_Window_Camera&) { press_back(); }},
        {"all windows", [this](Tavrik_Window_Camera&) { hub.close_all_window(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tavrik_Window_Camera* win = open();
        ASSERT_NE(win, nullptr);
        const std::shared_ptr<engine::CameraFeed> feed = win->tex;
        ASSERT_TRUE(feed && feed->is_playing());
        c.close(*win);
        tick();
        EXPECT_FALSE(feed->is_playing());
        EXPECT_EQ(camera_window(), nullptr);
        EXPECT_TRUE(windows().empty());
    }
}

// Deleting a photo frees neither its slot nor the count: the grid skips it,
// the next photo takes a new slot, and the library stays offered.
TEST_F(CameraTest, DeletedSlotsAreSkippedAndNeverReused) {
    Tavrik_Window_Camera* win = open();
    ASSERT_NE(win, nullptr);
    EXPECT_FALSE(library_shown(*win));
    win->close();
    for (int i = 0; i < 3; ++i) capture();
    EXPECT_EQ(camera.leng_img_photo, 3);

    win = open();
    ASSERT_TRUE(library_shown(*win));
    win->btn_show_list_photo();
    ASSERT_TRUE(camera.box_grid_list_photo);
    EXPECT_EQ(cell_names(), (std::vector<std::string>{"photo_0", "photo_1", "photo_2"}));
    engine::Object* second = cells()[1];
    ASSERT_NE(button(*second, 2), nullptr);
    button(*second, 2)->click();
    tick();
    EXPECT_EQ(cell_names(), (std::vector<std::string>{"photo_0", "photo_2"}));
    EXPECT_FALSE(tp.prefs().has_key("tavrik_img_photo_1"));
    EXPECT_FALSE(tp.prefs().has_key("tavrik_name_photo_1"));
    EXPECT_TRUE(tp.prefs().has_key("tavrik_img_photo_0"));
    EXPECT_TRUE(tp.prefs().has_key("tavrik_img_photo_2"));
    EXPECT_EQ(tp.prefs().get_int("leng_img_photo", 0), 3);
    camera.box_grid_list_photo->close();
    win->close();
    tick();

    capture();
    EXPECT_TRUE(tp.prefs().has_key("tavrik_img_photo_3"));
    EXPECT_FALSE(tp.prefs().has_key("tavrik_img_photo_1"));
    EXPECT_EQ(tp.prefs().get_int("leng_img_photo", 0), 4);
    camera.show_list_img(nullptr);
    EXPECT_EQ(cell_names(), (std::vector<std::string>{"photo_0", "photo_2", "photo_3"}));
    // Every photo deleted: the grid is empty, yet the camera still offers it.
    while (!cells().empty()) {
        button(*cells()[0], 2)->click();
        tick();
    }
    camera.box_grid_list_photo->close();
    tick();
    win = open();
    EXPECT_TRUE(library_shown(*win));
    win->btn_show_list_photo();
    EXPECT_TRUE(cells().empty());
    // A stored count from an earlier run counts as well.
    camera.box_grid_list_photo->close();
    win->close();
    tick();
    tp.prefs().set_int("leng_img_photo", 0);
    win = open();
    EXPECT_FALSE(library_shown(*win));
}

TEST_F(CameraTest, AtTheLargestCountNoSlotIsLeft) {
    tp.prefs().set_int("leng_img_photo", 2147483646);
    camera.On_load();
    capture();
    EXPECT_EQ(camera.leng_img_photo, 2147483647);
    EXPECT_TRUE(tp.prefs().has_key("tavrik_img_photo_2147483646"));
    capture();
    EXPECT_EQ(camera.leng_img_photo, 2147483647);
    EXPECT_EQ(tp.prefs().get_int("leng_img_photo", 0), 2147483647);
    EXPECT_EQ(camera_window(), nullptr);
}

TEST_F(CameraTest, ADamagedCountStillListsTheFirstSlotsAndReturns) {
    capture();
    tp.prefs().set_int("leng_img_photo", 2147483647);
    camera.On_load();
    camera.show_list_img(nullptr);
    EXPECT_EQ(cell_names(), (std::vector<std::string>{"photo_0"}));
}

TEST_F(CameraTest, GridCellsShowThePhotoAndItsThreeButtons) {
    capture();
    capture();
    Tavrik_Window_Camera* win = open(collect());
    win->btn_show_list_photo();
    Tavrik_Box* box = camera.box_grid_list_photo.get();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->box_type, Tavrik_Box_Type::Grid_Box);
    EXPECT_EQ(box->txt_title->text, "List Photo Cameras");
    EXPECT_EQ(box->area_grid_contain->get_component<engine::LayoutGroup>()->cell_size,
              camera.size_item_list_img);
    EXPECT_EQ(top(), &box->object());
    const auto list = cells();
    ASSERT_EQ(list.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* item = list[static_cast<std::size_t>(i)]->get_component<Tavrik_Box_Item>();
        ASSERT_TRUE(item->img_icon->sprite && item->img_icon->sprite->image);
        EXPECT_TRUE(same_pixels(*item->img_icon->sprite->image, *photo(i)));
        EXPECT_EQ(item->img_icon->color, engine::Color::white());
        ASSERT_EQ(item->area_all_btn_extension->child_count(), 3u);
        const engine::SpritePtr icons[] = {hub.user->icon_user_done, hub.icon_tavrik_all_category,
                                           hub.sp_icon_del_data};
        for (std::size_t b = 0; b < 3; ++b) {
            Tavrik_Box_Btn_Item* btn = button(*list[static_cast<std::size_t>(i)], b);
            ASSERT_NE(btn, nullptr);
            EXPECT_EQ(btn->icon->sprite, icons[b]);
            EXPECT_EQ(btn->object().get_component<engine::Image>()->color,
                      engine::to_color(hub.color_highlight));
        }
        // The middle one is decoration: no action, no press.
        Tavrik_Box_Btn_Item* mark = button(*list[static_cast<std::size_t>(i)], 1);
        EXPECT_FALSE(mark->act_click);
        EXPECT_FALSE(mark->object().get_component<engine::Button>()->press());
    }
    // Picking the second photo closes the grid and then the camera, handing
    // the camera's caller the stored photo.
    button(*list[1], 0)->click();
    tick();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_TRUE(same_pixels(*taken[0], *photo(1)));
    EXPECT_FALSE(camera.box_grid_list_photo);
    EXPECT_EQ(camera_window(), nullptr);
    EXPECT_TRUE(windows().empty());
}

TEST_F(CameraTest, PressingAPhotoOpensItInThePhotoAdjustWindow) {
    // The scene's template when the hub has one; a bare window otherwise.
    if (!camera.window_photoshop_prefab) {
        camera.window_photoshop_prefab = [](engine::Scene& s) {
            auto root = s.make_object("Tavrik Window");
            auto& ui = root->add_component<Tavrik_UI>();
            auto& ps = root->add_component<Tavrik_Window_Photoshop>();
            ps.UI = &ui;
            auto& header = root->add_child(s.make_object("header"))->add_component<engine::Image>();
            ui.emp_theme.emplace_back(&header);
            ps.rawImage_Photo =
                &root->add_child(s.make_object("photo"))->add_component<engine::RawImage>();
            return root;
        };
    }
    hub.color_highlight = {20, 120, 220, 255};
    capture();
    capture();
    camera.show_list_img(nullptr);
    const auto list = cells();
    ASSERT_EQ(list.size(), 2u);
    list[1]->get_component<Tavrik_Box_Item>()->click();
    tick();
    engine::Object* win = top();
    ASSERT_NE(win, nullptr);
    auto* ps = win->get_component<Tavrik_Window_Photoshop>();
    ASSERT_NE(ps, nullptr);
    ASSERT_TRUE(ps->tex_original_photo);
    EXPECT_TRUE(same_pixels(*ps->tex_original_photo, *photo(1)));
    ASSERT_TRUE(ps->UI);
    for (const auto& img : ps->UI->emp_theme) {
        if (img) {
            EXPECT_EQ(img->color, engine::to_color(hub.color_highlight));
        }
    }
    // Over the grid, which stays.
    EXPECT_TRUE(camera.box_grid_list_photo);
}

TEST_F(CameraTest, OneGridAtATime) {
    capture();
    camera.show_list_img(nullptr);
    engine::Object* first = top();
    camera.show_list_img(nullptr);
    tick();
    EXPECT_EQ(windows().size(), 1u);
    EXPECT_NE(top(), first);
    EXPECT_EQ(cells().size(), 1u);
}

TEST_F(CameraTest, WithAGamepadTheWindowsHandTheirButtonsOver) {
    hub.type_control = TypeControl::GamePad;
    Tavrik_Window_Camera* win = open();
    ASSERT_NE(win, nullptr);
    std::vector<std::string> names;
    for (const auto& o : hub.game->list_obj_gamapad_console) names.push_back(o ? o->name : "-");
    // The library is left out while it is hidden.
    EXPECT_EQ(names, (std::vector<std::string>{"btn_switch", "btn_turn", "btn_flip", "btn_close",
                                               "btn_take_photo"}));
    win->close();
    tick();
    capture();
    camera.show_list_img(nullptr);
    ASSERT_TRUE(camera.box_grid_list_photo);
    EXPECT_EQ(hub.game->scrollRect_gamepad_console.get(),
              camera.box_grid_list_photo->UI->scrollRect.get());
    bool listed = false;
    for (const auto& o : hub.game->list_obj_gamapad_console) listed |= o && o->name == "photo_0";
    EXPECT_TRUE(listed);
}

TEST_F(CameraTest, DeveloperModeOffersTheCameraInTheProgrammingToolsRow) {
    auto tools_row = [this](Tavrik_Box& box) -> Tavrik_Box_Item* {
        for (const auto& c : box.area_all_item->children()) {
            auto* item = c->get_component<Tavrik_Box_Item>();
            if (item && item->img_icon->sprite == hub.icon_tavrik_bug) return item;
        }
        return nullptr;
    };
    Tavrik_Box* box = hub.Create_Setting();
    EXPECT_EQ(tools_row(*box), nullptr);
    box->close();
    hub.model_app = ModelApp::Develope;
    box = hub.Create_Setting();
    Tavrik_Box_Item* row = tools_row(*box);
    ASSERT_NE(row, nullptr);
    ASSERT_EQ(row->area_all_btn_extension->child_count(), 1u);
    auto* cam = row->area_all_btn_extension->child(0)->get_component<Tavrik_Box_Btn_Item>();
    EXPECT_EQ(cam->icon->sprite, camera.sp_icon_camera);
    ASSERT_TRUE(cam->icon->sprite);
    cam->click();
    tick();
    ASSERT_NE(camera_window(), nullptr);
    EXPECT_EQ(top(), camera_window());
    // The row itself still shows the log.
    camera_window()->get_component<Tavrik_Window_Camera>()->close();
    row->click();
    tick();
    EXPECT_EQ(text_in(*top(), "txt_title")->text, "Review the application activity log");
}

TEST(PhotoDate, MonthDayYearAndTheTimeOfDay) {
    struct Case {
        engine::LocalTime t;
        const char* text;
    };
    const Case cases[] = {
        {{2026, 1, 1, 12, 0, 0}, "01/01/2026 12:00:00"},
        {{1999, 12, 31, 23, 59, 58}, "12/31/1999 23:59:58"},
        {{2030, 7, 4, 0, 5, 9}, "07/04/2030 00:05:09"},
    };
    for (const Case& c : cases) EXPECT_EQ(photo_date_text(c.t), c.text);
}

// ---- Turning and flipping ----

TEST(ImageRotator, ASquareTurnsAQuarterAboutItsCentre) {
    for (const int n : {8, 9, 64, 65}) {
        SCOPED_TRACE(n);
        const engine::ImageRGBA src = coordinates(n, n);
        const engine::ImageRGBA out = ImageRotator::RotateImage(src, 90);
        ASSERT_EQ(out.width, n);
        ASSERT_EQ(out.height, n);
        // Even: (x, y) takes (y, N - x), so column 0 has nothing to take.
        // Odd: (y, N - 1 - x). Exactly so where rounding cannot pull below a
        // whole number, within one pixel elsewhere.
        const int shift = n % 2 == 0 ? 0 : 1;
        int exact = 0, near = 0;
        for (int y = 0; y < n; ++y) {
            for (int x = 0; x < n; ++x) {
                const engine::Color32 c = out.get(x, y);
                const int want_x = y, want_y = n - shift - x;
                if (want_y >= n) {
                    ASSERT_EQ(c, (engine::Color32{0, 0, 0, 0})) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(c.a, 255) << x << "," << y;
                ASSERT_LE(std::abs(c.r - want_x), 1) << x << "," << y;
                ASSERT_LE(std::abs(c.g - want_y), 1) << x << "," << y;
                if (c.r == want_x && c.g == want_y) {
                    ++exact;
                } else {
                    ++near;
                }
                if (x >= n / 2 && y >= n / 2) {
                    EXPECT_EQ(c.r, want_x) << x << "," << y;
                    EXPECT_EQ(c.g, want_y) << x << "," << y;
                }
            }
        }
        EXPECT_GT(exact, n * n * 3 / 4);
        if (shift == 0) {
            for (int y = 0; y < n; ++y) EXPECT_EQ(out.get(0, y), (engine::Color32{0, 0, 0, 0}));
        }
        EXPECT_TRUE(same_pixels(ImageRotator::RotateImage(src, 0), src));
    }
}

TEST(ImageRotator, AWideImageKeepsItsFrameAndLosesTheCorners) {
    // 8 x 4 turned a quarter: only a 4-wide middle band has something to take.
    const engine::ImageRGBA src = coordinates(8, 4);
    const engine::ImageRGBA out = ImageRotator::RotateImage(src, 90);
    ASSERT_EQ(out.width, 8);
    ASSERT_EQ(out.height, 4);
    int covered = 0;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            const engine::Color32 c = out.get(x, y);
            if (c.a == 0) {
                EXPECT_EQ(c, (engine::Color32{0, 0, 0, 0}));
                continue;
            }
            ++covered;
            EXPECT_GE(x, 2);
            EXPECT_LE(x, 6);
        }
    }
    EXPECT_GT(covered, 8);
    EXPECT_LT(covered, 32);
}

TEST(FlipTexture, RowsSwapTopToBottomAndTwiceIsTheSame) {
    for (const auto& [w, h] : std::vector<std::pair<int, int>>{{5, 4}, {3, 7}, {1, 1}, {64, 48}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const engine::ImageRGBA src = coordinates(w, h);
        const engine::ImageRGBA once = Tavrik_Window_Camera::FlipTexture(src);
        ASSERT_EQ(once.width, w);
        ASSERT_EQ(once.height, h);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) ASSERT_EQ(once.get(x, h - 1 - y), src.get(x, y));
        }
        EXPECT_EQ(h > 1, !same_pixels(once, src));
        EXPECT_TRUE(same_pixels(Tavrik_Window_Camera::FlipTexture(once), src));
    }
}

}  // namespace
}  // namespace tavrik_test
