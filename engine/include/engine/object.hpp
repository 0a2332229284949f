#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/types.hpp"

namespace engine {

class Scene;
class Component;
class Object;

// Placement of an object inside its parent's rectangle. Units are logical
// screen units.
struct RectTransform {
    Vec2 anchor_min{0.5f, 0.5f};
    Vec2 anchor_max{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 anchored_position{};
    Vec2 size_delta{100, 100};
    float local_z = 0;
    Vec3 local_scale{1, 1, 1};
    float rotation = 0;  // degrees, counter-clockwise

    // Anchors over the whole parent, inset by the given margins.
    void stretch(float left = 0, float bottom = 0, float right = 0, float top = 0);
    // Fixed size at an anchor point (same anchor_min and anchor_max).
    void place(Vec2 anchor, Vec2 size, Vec2 position = {}, Vec2 pivot_point = {0.5f, 0.5f});
};

// Weak reference to an object or to a component of one. Empty as soon as the
// object is destroyed, even before its memory goes at the end of the frame.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p);
    T* get() const;
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }
    void reset() {
        obj_.reset();
        owner_ = nullptr;
        ptr_ = nullptr;
    }
    // True for a reference that was set and whose target has gone.
    bool expired() const { return ptr_ != nullptr && get() == nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }

  private:
    std::weak_ptr<Object> obj_;
    Object* owner_ = nullptr;  // valid while obj_ has not expired
    T* ptr_ = nullptr;
};

class Object : public std::enable_shared_from_this<Object> {
  public:
    Object(Scene* scene, std::string name);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    std::string name;
    RectTransform rect;

    Scene* scene() const { return scene_; }
    bool active_self() const { return active_; }
    bool active_in_hierarchy() const;
    // Deactivating stops the tasks of every component below.
    void set_active(bool active);
    bool destroyed() const { return destroyed_; }
    void destroy();

    Object* parent() const { return parent_; }
    const std::vector<std::shared_ptr<Object>>& children() const { return children_; }
    std::size_t child_count() const { return children_.size(); }
    Object* child(std::size_t i) const {
        return i < children_.size() ? children_[i].get() : nullptr;
    }
    // Path of child names separated by "/".
    Object* find_child(std::string_view path) const;
    // First object of that name below this one, depth first.
    Object* find_descendant(std::string_view name) const;

    // Moves `child` under this object (at `index`, or last). Returns it.
    Object* add_child(std::shared_ptr<Object> child, int index = -1);
    // nullptr makes it a top-level object of the scene.
    void set_parent(Object* new_parent);
    int sibling_index() const;
    void set_sibling_index(int index);
    void set_as_last_sibling();
    void set_as_first_sibling();
    // Path from the top-level object: "Canvas/Game/btn_spin".
    std::string path() const;

    template <class T, class... Args>
    T& add_component(Args&&... args);
    template <class T>
    T* get_component() const;
    template <class T>
    T* get_component_in_children() const;
    template <class T>
    std::vector<T*> get_components_in_children() const;
    template <class T>
    T* get_component_in_parent() const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Rectangle on the logical screen (origin bottom-left).
    Rect world_rect() const;
    // Pivot position in world units: 100 screen units to one, origin at the
    // screen's centre, y up.
    Vec3 world_position() const;
    void set_world_position(Vec3 p);

    Ref<Object> ref() { return Ref<Object>(this); }

  private:
    friend class Scene;
    void attach_component(std::unique_ptr<Component> c);
    void mark_destroyed();
    void stop_tasks_below();

    Scene* scene_;
    Object* parent_ = nullptr;
    bool active_ = true;
    bool destroyed_ = false;
    std::vector<std::shared_ptr<Object>> children_;
    std::vector<std::unique_ptr<Component>> components_;
};

using ObjectPtr = std::shared_ptr<Object>;

}  // namespace engine

#include "engine/component.hpp"

namespace engine {

template <class T>
Ref<T>::Ref(T* p) : ptr_(p) {
    if (!p) return;
    if constexpr (std::is_base_of_v<Object, T>) {
        owner_ = p;
    } else {
        owner_ = &p->object();
    }
    obj_ = owner_->weak_from_this();
}

template <class T>
T* Ref<T>::get() const {
    // Everything runs on the main thread, so a live weak count is enough:
    // no need to lock (an atomic increment) on every access.
    if (!ptr_ || obj_.expired() || owner_->destroyed()) return nullptr;
    return ptr_;
}

template <class T, class... Args>
T& Object::add_component(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    attach_component(std::move(c));
    return ref;
}

template <class T>
T* Object::get_component() const {
    for (auto& c : components_) {
        if (auto* t = component_as<T>(c.get())) return t;
    }
    return nullptr;
}

template <class T>
T* Object::get_component_in_children() const {
    if (auto* t = get_component<T>()) return t;
    for (auto& ch : children_) {
        if (auto* t = ch->get_component_in_children<T>()) return t;
    }
    return nullptr;
}

template <class T>
std::vector<T*> Object::get_components_in_children() const {
    std::vector<T*> out;
    for (auto& c : components_) {
        if (auto* t = component_as<T>(c.get())) out.push_back(t);
    }
    for (auto& ch : children_) {
        auto sub = ch->get_components_in_children<T>();
        out.insert(out.end(), sub.begin(), sub.end());
    }
    return out;
}

template <class T>
T* Object::get_component_in_parent() const {
    for (const Object* o = this; o; o = o->parent()) {
        if (auto* t = o->get_component<T>()) return t;
    }
    return nullptr;
}

template <class T>
T* Component::get_component() const {
    return owner_->get_component<T>();
}

}  // namespace engine
