#pragma once
// Adapts a layout to the screen: shows the portrait or the landscape group
// and announces changes of the screen size and of the device orientation,
// checking once a second.
#include <vector>

#include "engine/engine.hpp"

class Tavrik_DeviceOrientationChange : public engine::Component {
  public:
    engine::Listeners<> OnResolutionChange;
    engine::Listeners<> OnOrientationChange;
    // Seconds between two checks, for every instance.
    static inline float CheckDelay = 1;
    // The state of the last check, and whether polling goes on. Kept per
    // instance: shared, the first instance to see a change would hide it from
    // the others, and one destroyed instance would stop every later one.
    engine::Vec2 resolution{0, 0};
    engine::DeviceOrientation orientation = engine::DeviceOrientation::Unknown;
    bool isAlive = true;
    std::vector<engine::Ref<engine::Object>> emp_portrait;
    std::vector<engine::Ref<engine::Object>> emp_Landscape;
    bool is_load_on_start = true;
    bool is_portrait = true;

    void start() override;
    void on_destroy() override { isAlive = false; }

    void check_show_emp_by_resolution();
    void act_portrait();
    void act_Landscape();
    bool get_status_portrait() const { return is_portrait; }

    // One check now, as the polling makes it: the front-end calls it when the
    // screen turns, so the layout follows at once. Before the first check has
    // recorded the state it does nothing.
    void check_for_change();
    bool is_watching() const { return recorded_; }

  private:
    engine::Task CheckForChange();
    engine::Vec2 screen_size() const;
    engine::DeviceOrientation device_orientation() const;

    bool recorded_ = false;
};
