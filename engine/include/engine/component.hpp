#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace engine {

class Object;
class Scene;
class Task;
struct Platform;

using TaskId = std::uint64_t;

// The engine's own widgets, told apart by a tag: the front-end asks every
// component of every object what it is, every frame, and a failing
// dynamic_cast costs a string comparison of type names.
enum class WidgetKind : std::uint8_t {
    None,
    Text,
    Image,
    RawImage,
    Button,
    InputField,
    Slider,
    Dropdown,
    ScrollRect,
    LayoutGroup,
    LineRenderer,
    Animator,
    AudioSource,
};
// How many kinds there are: the last above, plus one. The front-end keeps a
// row for each (engine_soft/kinds.hpp).
inline constexpr std::size_t kWidgetKinds = static_cast<std::size_t>(WidgetKind::AudioSource) + 1;

// Behaviour attached to an object. Fields wired by the scene are public
// members set by the scene assembly or a test.
class Component {
  public:
    Component() = default;
    virtual ~Component() = default;
    WidgetKind widget_kind() const { return kind_; }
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

  protected:
    explicit Component(WidgetKind kind) : kind_(kind) {}

  private:
    friend class Object;
    friend class Scene;
    Object* owner_ = nullptr;
    bool started_ = false;
    WidgetKind kind_ = WidgetKind::None;
};

// `c` as a T, or nullptr: a tag comparison for the engine's widgets (which
// are final, so the tag names the whole type), a dynamic_cast for the rest.
template <class T>
T* component_as(Component* c) {
    if constexpr (requires { T::kind_tag; }) {
        static_assert(std::is_final_v<T>);
        return c && c->widget_kind() == T::kind_tag ? static_cast<T*>(c) : nullptr;
    } else {
        return dynamic_cast<T*>(c);
    }
}
template <class T>
const T* component_as(const Component* c) {
    if constexpr (requires { T::kind_tag; }) {
        static_assert(std::is_final_v<T>);
        return c && c->widget_kind() == T::kind_tag ? static_cast<const T*>(c) : nullptr;
    } else {
        return dynamic_cast<const T*>(c);
    }
}

}  // namespace engine
