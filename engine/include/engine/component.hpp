#pragma once
#include <cstddef>
#include <cstdint>

namespace engine {

class Object;
class Scene;
class Task;
struct Platform;

using TaskId = std::uint64_t;

// Behaviour attached to an object. Fields wired by the scene are public
// members set by the scene assembly or a test.
class Component {
  public:
    virtual ~Component() = default;
    // Before the first update, once the object is active.
    virtual void start() {}
    virtual void update(float dt) { (void)dt; }
    virtual void on_destroy() {}

    Object& object() const { return *owner_; }
    Scene& scene() const;
    Platform& platform() const;
    bool enabled = true;
    bool is_active_and_enabled() const;

    // Runs `task` now up to its first wait; it is resumed once per frame and
    // ends with this component.
    TaskId start_task(Task task);
    void stop_task(TaskId id);
    void stop_all_tasks();
    std::size_t running_tasks() const;

    template <class T>
    T* get_component() const;

  private:
    friend class Object;
    friend class Scene;
    Object* owner_ = nullptr;
    bool started_ = false;
};

}  // namespace engine
