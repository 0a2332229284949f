/*
 * Runs a tree of objects: it builds and searches the tree, destroys parts of it, and drives
 * components, coroutine tasks, animators and layout once per tick. A tick polls the platform
 * services, gathers the components of active objects, starts and updates them, resumes the tasks
 * that are ready, then advances animators and writes layout. Destroyed objects leave the tree at
 * once but stay in the graveyard until the end of a tick, so raw pointers gathered earlier in that
 * tick stay valid. Stopped tasks are likewise only marked dead, and their entries are erased after
 * the task loop.
 */
#include "engine/scene.hpp"

#include <algorithm>
#include <cmath>

#include "engine/layout.hpp"
#include "engine/widgets.hpp"

namespace engine {

// Kept behind a unique_ptr because the coroutine's promise points at state, so the entry's address
// must not change when tasks_ grows. Dead means stopped or finished; running means the coroutine
// is on the call stack right now.
struct Scene::TaskEntry {
    TaskId id = 0;
    const Component* owner = nullptr;
    Task::Handle handle;
    detail::TaskState state;
    bool running = false;
    bool dead = false;
};

// ---- Component ----

Scene& Component::scene() const {
    // Needs a component attached to an object that belongs to a scene; neither pointer is checked.
    return *owner_->scene();
}
Platform& Component::platform() const {
    return owner_->scene()->platform();
}

bool Component::is_active_and_enabled() const {
    return enabled && owner_ && owner_->active_in_hierarchy();
}

TaskId Component::start_task(Task task) {
    return scene().start_task(this, std::move(task));
}
void Component::stop_task(TaskId id) {
    scene().stop_task(id);
}
// Unlike start_task and stop_task, this accepts a component with no owner or scene and then does
// nothing.
void Component::stop_all_tasks() {
    if (owner_ && owner_->scene()) owner_->scene()->stop_tasks_of(this);
}
std::size_t Component::running_tasks() const {
    return owner_ && owner_->scene() ? owner_->scene()->tasks_of(this) : 0;
}

// ---- Scene ----

Scene::Scene(Platform& platform) : platform_(platform) {}

// The roots are copied because destroy erases from roots_ during the loop. Tasks whose owner is
// not in the tree, such as those with a null owner, are ended afterwards.
Scene::~Scene() {
    destroying_ = true;
    auto roots = roots_;
    for (auto& r : roots) destroy(r.get());
    for (auto& e : tasks_) end_task(*e);
    tasks_.clear();
    graveyard_.clear();
    roots_.clear();
}

void Scene::log(std::string line) const {
    if (platform_.console) platform_.console->log(std::move(line));
}

ObjectPtr Scene::make_object(std::string name) {
    return std::make_shared<Object>(this, std::move(name));
}

Object& Scene::create(std::string name, Object* parent) {
    auto obj = make_object(std::move(name));
    Object* raw = obj.get();
    if (parent) {
        parent->add_child(std::move(obj));
    } else {
        roots_.push_back(std::move(obj));
    }
    return *raw;
}

// Returns null, and attaches nothing, when the template is empty or yields no object.
Object* Scene::instantiate(const Template& tpl, Object* parent) {
    if (!tpl) return nullptr;
    ObjectPtr obj = tpl(*this);
    if (!obj) return nullptr;
    Object* raw = obj.get();
    if (parent) {
        parent->add_child(std::move(obj));
    } else {
        roots_.push_back(std::move(obj));
    }
    return raw;
}

namespace {
// Depth first in list order, so a match deep under the first entry beats a later entry of the same
// list. An inactive or destroyed object hides its whole subtree.
Object* find_in(const std::vector<ObjectPtr>& list, std::string_view name) {
    for (auto& o : list) {
        if (!o->active_self() || o->destroyed()) continue;
        if (o->name == name) return o.get();
        if (auto* f = find_in(o->children(), name)) return f;
    }
    return nullptr;
}
}  // namespace

Object* Scene::find(std::string_view name) const {
    return find_in(roots_, name);
}

// Splits at the first slash: "a/b/c" looks for a root "a" and hands "b/c" to find_child. If that
// fails, the search goes on with the next root of the same name. Unlike find, inactive roots are
// considered.
Object* Scene::find_path(std::string_view path) const {
    auto slash = path.find('/');
    std::string_view first = path.substr(0, slash);
    for (auto& r : roots_) {
        if (r->name != first || r->destroyed()) continue;
        if (slash == std::string_view::npos) return r.get();
        if (auto* f = r->find_child(path.substr(slash + 1))) return f;
    }
    return nullptr;
}

// An object without a parent is looked up among the roots. Erasing drops the list's reference, so
// the caller must hold its own, as destroy does with keep.
void Scene::remove_from_parent(Object* obj) {
    auto& list = obj->parent_ ? obj->parent_->children_ : roots_;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == obj) {
            list.erase(it);
            break;
        }
    }
    obj->parent_ = nullptr;
}

void Scene::destroy(Object* obj) {
    if (!obj || obj->destroyed()) return;
    auto keep = obj->shared_from_this();
    // Marked before any on_destroy runs, so a nested destroy of the same object returns early.
    obj->mark_destroyed();
    // Components hear of it children first, then the object's own.
    std::vector<Object*> order;
    // Parents enter order before their children, so walking it backwards reaches children first.
    // For A with children B and C the order is A, C, B, and the calls go to B, C, A.
    std::vector<Object*> stack{obj};
    while (!stack.empty()) {
        Object* o = stack.back();
        stack.pop_back();
        order.push_back(o);
        for (auto& ch : o->children_) stack.push_back(ch.get());
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        for (auto& c : (*it)->components_) {
            stop_tasks_of(c.get());
            c->on_destroy();
        }
    }
    remove_from_parent(obj);
    graveyard_.push_back(std::move(keep));
}

// Runs the task up to its first wait before returning, so the id may belong to a task that has
// already finished. An invalid task gives 0.
TaskId Scene::start_task(Component* owner, Task task) {
    if (!task.valid()) return 0;
    auto e = std::make_unique<TaskEntry>();
    e->id = next_task_++;
    e->owner = owner;
    e->handle = task.release();
    e->state.clock = &time_;
    e->state.frames = &frame_;
    e->state.current = e->handle;
    e->handle.promise().state = &e->state;
    TaskEntry& ref = *e;
    tasks_.push_back(std::move(e));
    resume(ref);
    return ref.id;
}

void Scene::resume(TaskEntry& e) {
    e.running = true;
    // The old wait is cleared first, so what the next tick reads was set during this run.
    e.state.wait = detail::TaskState::Wait::None;
    e.state.pred = nullptr;
    e.state.request.reset();
    // When a resume leaves handed_over set, whatever current now refers to is resumed at once
    // instead of a tick later. A task stopped meanwhile goes no further.
    do {
        e.state.handed_over = false;
        e.state.current.resume();
    } while (e.state.handed_over && !e.dead);
    e.running = false;
    if (e.state.done || e.dead) {
        if (e.handle && e.handle.promise().exception) {
            try {
                std::rethrow_exception(e.handle.promise().exception);
            } catch (const std::exception& ex) {
                log(std::string("Task failed: ") + ex.what());
            } catch (...) {
                log("Task failed");
            }
        }
        end_task(e);
    }
}

// A coroutine frame must not be destroyed while it executes, so a task that stops itself is only
// marked here, and resume calls this again once control is back. Clearing the handle makes
// repeated calls harmless.
void Scene::end_task(TaskEntry& e) {
    e.dead = true;
    if (e.running) return;  // destroyed once it returns to the scene
    if (e.handle) {
        e.handle.destroy();
        e.handle = {};
    }
}

void Scene::stop_task(TaskId id) {
    for (auto& e : tasks_) {
        if (e->id == id && !e->dead) end_task(*e);
    }
}

void Scene::stop_tasks_of(const Component* owner) {
    for (auto& e : tasks_) {
        if (e->owner == owner && !e->dead) end_task(*e);
    }
}

std::size_t Scene::tasks_of(const Component* owner) const {
    return std::count_if(tasks_.begin(), tasks_.end(),
                         [owner](auto& e) { return e->owner == owner && !e->dead; });
}

std::size_t Scene::task_count() const {
    return std::count_if(tasks_.begin(), tasks_.end(), [](auto& e) { return !e->dead; });
}

// Parents come before their children in the lists. Disabled components are included, since live is
// checked later, just before each call.
void Scene::collect(Object& o, std::vector<Component*>& comps, std::vector<Animator*>& anims) {
    if (!o.active_self() || o.destroyed()) return;
    for (auto& c : o.components_) {
        comps.push_back(c.get());
        if (auto* a = engine::component_as<engine::Animator>(c.get())) anims.push_back(a);
    }
    for (auto& ch : o.children_) collect(*ch, comps, anims);
}

void Scene::tick(float dt) {
    // A negative, infinite or NaN step becomes 0; the frame still counts.
    if (dt < 0 || !std::isfinite(dt)) dt = 0;
    ++frame_;
    time_ += dt;
    if (platform_.input) platform_.input->begin_frame();
    if (platform_.http) platform_.http->poll();
    if (platform_.ads) platform_.ads->poll(dt);
    if (platform_.location) platform_.location->poll(dt);
    if (platform_.camera) platform_.camera->poll(dt);

    std::vector<Component*> comps;
    std::vector<Animator*> anims;
    comps.reserve(256);
    for (auto& r : std::vector<ObjectPtr>(roots_)) collect(*r, comps, anims);

    // A component destroyed earlier in this frame keeps its memory until the
    // end of the frame, so checking its object is safe.
    auto live = [](Component* c) {
        return c->enabled && c->owner_ && c->owner_->active_in_hierarchy();
    };
    // Every start happens before the first update of the tick. Objects added from here on are not
    // in comps and wait for the next tick.
    for (auto* c : comps) {
        if (!c->started_ && live(c)) {
            c->started_ = true;
            c->start();
        }
    }
    for (auto* c : comps) {
        // A component enabled after its turn in the start loop is not started yet, so it gets no
        // update this tick.
        if (c->started_ && live(c)) c->update(dt);
    }

    // The count is fixed and entries are reached by index because a resumed task may start others
    // and grow tasks_. Those have already had their first run in start_task.
    const std::size_t n = tasks_.size();
    for (std::size_t i = 0; i < n; ++i) {
        TaskEntry& e = *tasks_[i];
        if (e.dead) continue;
        bool ready = false;
        switch (e.state.wait) {
            case detail::TaskState::Wait::None:
                ready = true;
                break;
            case detail::TaskState::Wait::Frame:
                ready = frame_ > e.state.frame;
                break;
            case detail::TaskState::Wait::Seconds:
                // The small tolerance absorbs rounding in the summed time: with until at 0.5, a
                // time of 0.49999995 is enough. The frame test makes even a zero wait last until a
                // later frame.
                ready = frame_ > e.state.frame && time_ + 1e-7 >= e.state.until;
                break;
            case detail::TaskState::Wait::Until:
                ready = !e.state.pred || e.state.pred();
                break;
            case detail::TaskState::Wait::Request:
                ready = !e.state.request || e.state.request->done();
                break;
        }
        // Dead is checked again because the predicate may itself have stopped the task.
        if (ready && !tasks_[i]->dead) resume(*tasks_[i]);
    }
    std::erase_if(tasks_, [](auto& e) { return e->dead && !e->running; });

    for (auto* a : anims) {
        if (live(a)) a->advance(dt);
    }
    // What the layout groups placed this frame, readable from the rect transforms.
    for (auto& r : std::vector<ObjectPtr>(roots_)) {
        if (r->active_self() && !r->destroyed()) write_layout(*r, root_rect(*r, screen_));
    }

    // Must come last, as comps and anims may still point into destroyed objects.
    graveyard_.clear();
}

}  // namespace engine
