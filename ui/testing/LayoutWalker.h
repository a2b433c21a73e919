// The layout walker of window tests: takes any top-level window and checks,
// for every visible control below it,
//   - that its rectangle lies inside its parent's and inside the window's
//     client area (controls in the scrolled contents of a scroll area are
//     measured against their own parent only);
//   - that its caption fits it in its own font: a label's text within its
//     contents (margin and indent taken off, word wrap as the label wraps),
//     a push button's, check box's or radio button's text within the
//     style's contents rectangle (frame, check or radio box and their
//     spacing taken off), a group box's title within the box.
// Each fault names the control by its path of control ids (or class names
// where a widget has no id) from the window down, with its caption. The
// controls of a control found outside are not reported outside the window
// again (only the first one that leaves is), nor when they lie wholly out of
// sight; one that shows only in part, cut by the edge of what shows of the
// controls above it, is.
//
// Some controls are drawn too small for their own captions by the dialog
// templates themselves, and a few lie outside the part of their parent that
// shows, by the template's design; a test lists those it accepts
// (Allowance) with the reason, and checkLayout fails both on a fault that no
// allowance covers and on an allowance that no longer matches a fault, so
// the list stays true.
#pragma once

#include <string>
#include <vector>

class QWidget;

namespace kvui::testing {

struct LayoutFault {
    std::string path;     // "131/1039/1193": control ids from the window down
    int controlId = -1;   // the control's own id, -1 without one
    std::string text;     // its caption ("" for none)
    std::string problem;  // what is wrong, with the pixel sizes
};

// Every fault of the window's visible controls (none: an empty list).
std::vector<LayoutFault> walkLayout(QWidget* window);

// A fault accepted for a reason: the faults of the control of that id (and,
// when `text` is not empty, of that caption; faults of place have none).
struct Allowance {
    int controlId;
    std::string text;
    std::string reason;
};

// Walks the window and reports (ADD_FAILURE, with `name` in the message)
// each fault not covered by `allowed`, and each allowance that covers no
// fault of this window. Returns the number of faults reported.
int checkLayout(QWidget* window, const std::string& name, const std::vector<Allowance>& allowed = {});

std::string describe(const LayoutFault& fault);

}  // namespace kvui::testing
