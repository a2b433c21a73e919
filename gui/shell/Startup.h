// The main frame's start-up and close steps that need no window: the screen
// check, the frame's placement, the splash's minimum time, the document
// named on the command line, and the close sequence.
#pragma once

#include "ui/Seams.h"

#include <cstdint>
#include <string>

// The screen check of the frame's creation.
struct ScreenCheck {
    bool proceed = true;
    std::string message;  // shown when not empty
    std::string log;      // the diagnostic line
};
ScreenCheck checkScreen(const kvui::ScreenInfo& screen);

// The frame's rectangle for a screen `screenWidth` wide: exactly 1024 places
// it at (0, 0), 1023 wide; a wider one keeps `current`'s corner, 1024 wide.
// The height is 682 plus the caption button height (18 when 0 is given).
kvui::ScreenRect framePlacement(int screenWidth, const kvui::ScreenRect& current, int captionButtonHeight);

// How long the splash must still stay so that it shows 3 s from `shownMs`.
int64_t splashRemainingMs(int64_t shownMs, int64_t nowMs);

// The document kind the command line's file opens as (4 data file, 3 master
// file, 1 plate, 2 protocol), 0 for anything else.
int32_t startupDocumentKind(const std::string& path);
// Loads the command line's document through the document layer; false when
// the extension names no document or nothing is registered to load it.
bool loadStartupDocument(const std::string& path);

// The close sequence up to the frame's own closing: false when the user
// cancelled (the frame stays). On true the views, the master view, the
// working folders and the logger are gone; `deletePanel` then runs.
bool runCloseSequence(const std::function<void()>& deletePanel = {});
