#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.hpp"
#include "engine/object.hpp"
#include "engine/platform.hpp"
#include "engine/task.hpp"
#include "engine/types.hpp"

namespace engine {

class Scene;
class Animator;

// Builds an object tree and returns its root; instantiating calls it.
using Template = std::function<ObjectPtr(Scene&)>;

class Scene {
  public:
    explicit Scene(Platform& platform);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    Platform& platform() const { return platform_; }
    void log(std::string line) const;  // to the console

    // A detached object, for templates to fill and instantiate to place.
    ObjectPtr make_object(std::string name);
    // A new object under `parent`, or top-level.
    Object& create(std::string name, Object* parent = nullptr);
    Object* instantiate(const Template& tpl, Object* parent = nullptr);
    // First active object of that name, depth first from the top-level objects.
    Object* find(std::string_view name) const;
    // Path of names from a top-level object: "Canvas/board/btn_spin".
    Object* find_path(std::string_view path) const;
    void destroy(Object* obj);

    // One frame: input, start and update of active components in hierarchy
    // order, tasks whose wait is over, animators, then removal of destroyed
    // objects.
    void tick(float dt);
    double time() const { return time_; }
    std::uint64_t frame_count() const { return frame_; }
    // The player did something (a press, a key, a pointer or the wheel): effects that only
    // fill a screen at rest may stop after a long time without it.
    void note_input() { input_time_ = time_; }
    double seconds_since_input() const { return time_ - input_time_; }

    // Logical size of the screen the top-level objects fill.
    Vec2 screen_size() const { return screen_; }
    void set_screen_size(Vec2 size) { screen_ = size; }
    static constexpr float pixels_per_unit = 100.0f;

    const std::vector<ObjectPtr>& roots() const { return roots_; }

    // The selected UI object (keyboard and gamepad focus).
    Object* selected() const { return selected_.get(); }
    void set_selected(Object* obj) { selected_ = Ref<Object>(obj); }

    // Tasks (reached through Component).
    TaskId start_task(Component* owner, Task task);
    void stop_task(TaskId id);
    void stop_tasks_of(const Component* owner);
    std::size_t tasks_of(const Component* owner) const;
    std::size_t task_count() const;
    // True while the scene itself is going: components hear on_destroy then
    // with nothing left to report to.
    bool destroying() const { return destroying_; }

  private:
    friend class Object;
    struct TaskEntry;
    void resume(TaskEntry& e);
    void end_task(TaskEntry& e);
    void collect(Object& o, std::vector<Component*>& comps, std::vector<Animator*>& anims);
    void remove_from_parent(Object* obj);

    Platform& platform_;
    std::vector<ObjectPtr> roots_;
    std::vector<ObjectPtr> graveyard_;
    std::vector<std::unique_ptr<TaskEntry>> tasks_;
    TaskId next_task_ = 1;
    double time_ = 0;
    double input_time_ = 0;
    std::uint64_t frame_ = 0;
    Vec2 screen_{720, 1280};
    Ref<Object> selected_;
    bool destroying_ = false;
};

}  // namespace engine
