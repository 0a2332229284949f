#pragma once
// The framework's scene objects: the screen root "Canvas" and the object
// "Tavrik" carrying the hub and the components wired into it.
#include "Tavrik.hpp"
#include "engine/engine.hpp"

namespace app {

// "Canvas", stretched over the screen; every window goes under it.
engine::Object& create_canvas(engine::Scene& scene);
// "Tavrik" with the hub, its game services, language, account, camera,
// location, advertising, theme and document-store client components, the
// click sound, and the windows and icons of wire_tavrik_windows. The caller
// sets the configuration and runs Load_Tavrik.
Tavrik& create_tavrik(engine::Scene& scene);

}  // namespace app
