#pragma once
// Everything the framework and the game use from the engine.
#include "engine/component.hpp"
#include "engine/image.hpp"
#include "engine/json.hpp"
#include "engine/layout.hpp"
#include "engine/object.hpp"
#include "engine/platform.hpp"
#include "engine/scene.hpp"
#include "engine/task.hpp"
#include "engine/types.hpp"
#include "engine/widgets.hpp"
