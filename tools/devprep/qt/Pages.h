// The contents of devprep's pages: caption, size, texts, pictures of the
// operating system's dialogs and buttons.
#pragma once

#include <string>
#include <vector>

#include "tools/devprep/core/Devprep.h"

namespace kvdp {

struct PageButton {
    const char* name;     // objectName
    const char* caption;
    const char* note = nullptr;  // a line beside the button (the system choice)
};

struct PageContent {
    const char* caption = "";
    int widthTwips = 0, heightTwips = 0;
    const char* heading = nullptr;
    int headingPoints = 12;
    bool headingCentred = false;
    std::vector<const char*> lines;     // instruction texts, "lblLine1" ...
    const char* boldLine = nullptr;     // a last line in bold
    bool underlineNotes = false;        // the lines beside the system buttons' block
    std::vector<const char*> pictures;  // the dialogs shown, as placeholders
    std::vector<PageButton> buttons;    // left to right along the bottom
    std::vector<PageButton> sideButtons;  // one a row, with its note beside it
};

const PageContent& pageContent(Page page);

// Twips of the old layout to pixels at 96 dpi.
constexpr int pixels(int twips) { return twips / 15; }

}  // namespace kvdp
