// What the families ask of the main frame, which sits above them: its
// window (the parent of their dialogs and the receiver of their numbered
// messages), whether its start-up has run to its end, and its title made
// again. The frame installs itself here as it is made and takes itself back
// as it goes; any thread may ask (the status thread does).
//
// The other way round, the frame places on its left the run-control panel
// that the run family registers here.
#pragma once

#include <functional>

class QWidget;
namespace kvui {
class MainWindow;
}

class FrameHooks {
public:
    virtual ~FrameHooks() = default;
    virtual kvui::MainWindow* frameWindow() = 0;
    // Set as the last step of the frame's start-up.
    virtual bool frameStarted() = 0;
    // The title of the view and document shown, made again.
    virtual void UpdateTitle() = 0;
};

// The frame, as it is made; nullptr as it goes.
void installFrameHooks(FrameHooks* frame);
// nullptr while there is no frame.
FrameHooks* frameHooks();
// The frame's window; nullptr while there is no frame.
kvui::MainWindow* frameWindow();

// The run-control panel (dialog 130) under the frame's client window; until
// one is registered the frame shows an empty page as wide.
using PanelFactory = std::function<QWidget*(QWidget* parent)>;
void setPanelFactory(PanelFactory factory);
const PanelFactory& panelFactory();
