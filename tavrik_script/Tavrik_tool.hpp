#pragma once
// Toolbox for images and small files; the hub creates it at start-up. Its
// operations come with the image cache.
class Tavrik_tool {};
