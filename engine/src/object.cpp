/*
 * Keeps the tree of scene objects: lookup by name, moving between parents, activity, destruction
 * marks and positions. A parent holds its children by shared pointer and each child points back
 * with a plain one, so a move has to update the list and the back pointer together. Objects
 * without a parent are listed in the scene's roots. Positions are not cached; they are worked out
 * through the layout functions from the root down.
 */
#include "engine/object.hpp"

#include <algorithm>

#include "engine/layout.hpp"
#include "engine/scene.hpp"

namespace engine {

// Margins from the parent's edges. With left 10 and right 30 in a parent 100 wide, the width is
// 100 - 40 = 60 and the pivot sits at 50 - 10 = 40, so the left edge lands on 10.
void RectTransform::stretch(float left, float bottom, float right, float top) {
    anchor_min = {0, 0};
    anchor_max = {1, 1};
    pivot = {0.5f, 0.5f};
    anchored_position = {(left - right) * 0.5f, (bottom - top) * 0.5f};
    size_delta = {-(left + right), -(bottom + top)};
}

// With both anchors on one point the parent's size adds nothing, so size_delta is the final size.
void RectTransform::place(Vec2 anchor, Vec2 size, Vec2 position, Vec2 pivot_point) {
    anchor_min = anchor;
    anchor_max = anchor;
    size_delta = size;
    anchored_position = position;
    pivot = pivot_point;
}

Object::Object(Scene* scene, std::string n) : name(std::move(n)), scene_(scene) {}

Object::~Object() = default;

// One inactive or destroyed ancestor is enough to make the object inactive, even if its own flag
// is set.
bool Object::active_in_hierarchy() const {
    for (const Object* o = this; o; o = o->parent_) {
        if (!o->active_ || o->destroyed_) return false;
    }
    return true;
}

void Object::stop_tasks_below() {
    for (auto& c : components_) c->stop_all_tasks();
    for (auto& ch : children_) ch->stop_tasks_below();
}

// Setting the same state again does nothing. Switching off stops the tasks of the whole subtree;
// switching on doesn't start them again.
void Object::set_active(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (!active) stop_tasks_below();
}

void Object::destroy() {
    if (scene_) scene_->destroy(this);
}

// Follows a path such as "Body/Arm" one level per part. The first child with a matching name is
// taken with no going back, so a second "Body" is not tried if the first has no "Arm". An empty
// path gives the object itself.
Object* Object::find_child(std::string_view path) const {
    const Object* cur = this;
    while (!path.empty()) {
        auto slash = path.find('/');
        std::string_view part = path.substr(0, slash);
        const Object* next = nullptr;
        for (auto& ch : cur->children_) {
            if (ch->name == part) {
                next = ch.get();
                break;
            }
        }
        if (!next) return nullptr;
        cur = next;
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return const_cast<Object*>(cur);
}

// Depth first: a match deep under an earlier child wins over a direct child that comes later.
Object* Object::find_descendant(std::string_view n) const {
    for (auto& ch : children_) {
        if (ch->name == n) return ch.get();
        if (auto* f = ch->find_descendant(n)) return f;
    }
    return nullptr;
}

// Null and the object itself are refused with nullptr. An index that is negative or past the end
// appends; it is read after the child has left its old place, which matters when moving within the
// same parent.
Object* Object::add_child(std::shared_ptr<Object> child, int index) {
    if (!child || child.get() == this) return nullptr;
    Object* raw = child.get();
    // A root has no parent pointer, so only a search of the scene's list shows that it is already
    // placed.
    if (raw->parent_ || (scene_ && std::any_of(scene_->roots_.begin(), scene_->roots_.end(),
                                               [raw](auto& r) { return r.get() == raw; }))) {
        // Already placed somewhere: keep it alive while it moves.
        auto keep = raw->shared_from_this();
        if (scene_) scene_->remove_from_parent(raw);
        child = keep;
    }
    raw->parent_ = this;
    raw->scene_ = scene_;
    if (index < 0 || index >= static_cast<int>(children_.size())) {
        children_.push_back(std::move(child));
    } else {
        children_.insert(children_.begin() + index, std::move(child));
    }
    return raw;
}

void Object::set_parent(Object* new_parent) {
    if (new_parent == parent_) return;
    // Leaving the old list may drop the last other owner, so this reference holds the object until
    // the new list has it.
    auto keep = shared_from_this();
    if (new_parent) {
        new_parent->add_child(keep);
    } else if (scene_) {
        scene_->remove_from_parent(this);
        parent_ = nullptr;
        scene_->roots_.push_back(keep);
    }
}

int Object::sibling_index() const {
    const auto& list = parent_ ? parent_->children_ : scene_->roots_;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].get() == this) return static_cast<int>(i);
    }
    return -1;
}

// The index counts positions after removal: in A, B, C, moving A to 1 gives B, A, C. Values out of
// range are clamped, and an object not found in its list is left alone.
void Object::set_sibling_index(int index) {
    auto& list = parent_ ? parent_->children_ : scene_->roots_;
    int cur = sibling_index();
    if (cur < 0) return;
    // A copy of the shared pointer, without which the erase could delete the object being moved.
    auto keep = list[cur];
    list.erase(list.begin() + cur);
    index = std::clamp(index, 0, static_cast<int>(list.size()));
    list.insert(list.begin() + index, keep);
}

void Object::set_as_last_sibling() {
    // Far beyond any real list, so the clamp turns it into the end.
    set_sibling_index(1 << 30);
}
void Object::set_as_first_sibling() {
    set_sibling_index(0);
}

std::string Object::path() const {
    std::string p = name;
    for (const Object* o = parent_; o; o = o->parent_) p = o->name + "/" + p;
    return p;
}

void Object::attach_component(std::unique_ptr<Component> c) {
    c->owner_ = this;
    components_.push_back(std::move(c));
}

// Only sets flags down the subtree; nothing is freed or unlinked here.
void Object::mark_destroyed() {
    if (destroyed_) return;
    destroyed_ = true;
    for (auto& ch : children_) ch->mark_destroyed();
}

// Climbs to the root and recomputes on each call. The parent places all its children at once
// because a layout group makes one child's place depend on its siblings, so calling this for many
// objects repeats much work.
Rect Object::world_rect() const {
    Vec2 screen = scene_ ? scene_->screen_size() : Vec2{720, 1280};
    if (!parent_) return root_rect(*this, screen);
    Rect pr = parent_->world_rect();
    auto rects = child_rects(*parent_, pr);
    for (std::size_t i = 0; i < parent_->children_.size(); ++i) {
        if (parent_->children_[i].get() == this) return rects[i];
    }
    return place_in(rect, pr);
}

Vec3 Object::world_position() const {
    Rect r = world_rect();
    Vec2 screen = scene_ ? scene_->screen_size() : Vec2{720, 1280};
    // The position is that of the pivot, not of the rectangle's corner or centre.
    Vec2 p{r.x + r.w * rect.pivot.x, r.y + r.h * rect.pivot.y};
    Vec2 w = screen_to_world(p, screen);
    float z = 0;
    // Depth adds up along the parents in pixels and is converted once at the end.
    for (const Object* o = this; o; o = o->parent_) z += o->rect.local_z;
    return {w.x, w.y, z / Scene::pixels_per_unit};
}

// Shifts anchored_position by the distance between the current and wanted pivot, which works for
// any anchors because they add to it unscaled. Under a layout group the group still decides the
// place.
void Object::set_world_position(Vec3 p) {
    Vec2 screen = scene_ ? scene_->screen_size() : Vec2{720, 1280};
    Vec2 target = world_to_screen({p.x, p.y}, screen);
    Rect r = world_rect();
    Vec2 cur{r.x + r.w * rect.pivot.x, r.y + r.h * rect.pivot.y};
    rect.anchored_position.x += target.x - cur.x;
    rect.anchored_position.y += target.y - cur.y;
    float parent_z = 0;
    for (const Object* o = parent_; o; o = o->parent_) parent_z += o->rect.local_z;
    // The parents' depth is taken off, so that world_position(), which adds it, returns p.z again.
    rect.local_z = p.z * Scene::pixels_per_unit - parent_z;
}

}  // namespace engine
