#pragma once
// The list box's templates: the box window, its list row, grid cell, group
// header, button panel, header button and the rows' extension button.
#include "engine/engine.hpp"

namespace app {

// Row heights the list row gives its plain and value kinds: room for a
// title and a tip of three lines, and below them the value's field.
inline constexpr float kBoxRowHeight = 144;
inline constexpr float kBoxValueRowHeight = 216;

engine::Template box_extension_button_template();
engine::Template box_header_button_template();
engine::Template box_row_template();
engine::Template box_cell_template();
engine::Template box_group_template();
engine::Template box_button_panel_template();
// Header with icon, seasonal decorations, title, header buttons and close
// button; below it the list and the grid, each in a scroll view.
engine::Template box_window_template();

}  // namespace app
