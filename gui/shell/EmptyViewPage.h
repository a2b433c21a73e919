// The page that stands for a view whose window is not built yet: an empty
// page of the view's dialog id, placed, shown and hidden like any view.
#pragma once

#include "gui/app/Views.h"

// Registers the empty pages as the views' maker (ViewSwitch.h) for every
// kind without a maker of its own.
void registerEmptyViewPages();
