/*
 * Keeps the installed frame in an atomic pointer, which any thread may read, and the registered
 * run-control panel factory in a function-local static.
 */
#include "gui/app/FrameHooks.h"

#include <atomic>

namespace {

std::atomic<FrameHooks*> g_frame{nullptr};

PanelFactory& registeredPanelFactory() {
    // Made on first call, so a factory can be registered from any static initialiser.
    static PanelFactory factory;
    return factory;
}

}  // namespace

void installFrameHooks(FrameHooks* frame) { g_frame.store(frame); }

FrameHooks* frameHooks() { return g_frame.load(); }

kvui::MainWindow* frameWindow() {
    FrameHooks* frame = frameHooks();
    return frame ? frame->frameWindow() : nullptr;
}

void setPanelFactory(PanelFactory factory) { registeredPanelFactory() = std::move(factory); }

const PanelFactory& panelFactory() { return registeredPanelFactory(); }
